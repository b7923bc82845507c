// Made-up mail for the spam filter's tests and figures: spam and good messages from two small
// vocabularies, each with its own Message-ID, so a word list trained on a few dozen of each
// tells the two apart.
#pragma once

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

namespace skylark::testing {

inline const QStringList kSpamWords{"viagra", "lottery", "winner", "cheap", "pills", "casino", "bitcoin", "prize", "refinance",
                                    "offer", "unsubscribe", "discount", "millions", "inheritance", "urgent", "claim", "wire",
                                    "bonus"};
inline const QStringList kGoodWords{"meeting", "agenda", "minutes", "project", "review", "deadline", "lunch", "tomorrow",
                                    "report", "budget", "design", "release", "notes", "weekend", "family", "schedule",
                                    "draft", "question"};

// Message `n` of its class; `extra` is a line added to the body; `domain` names its Message-ID.
inline QByteArray corpusMessage(int n, bool spam, QRandomGenerator& random, const QString& extra = {},
                                const QString& domain = QStringLiteral("corpus.test")) {
  const QStringList& words = spam ? kSpamWords : kGoodWords;
  QString body;
  for (int i = 0; i < 60; ++i) body += words[int(random.bounded(qint64(words.size())))] + (i % 12 == 11 ? "\n" : " ");
  return QStringLiteral("From: %1@example.com\r\nTo: bob@example.com\r\nSubject: %2 %3 %4\r\nDate: Mon, 3 Jun 2024 10:00:00 +0200\r\n"
                        "Message-ID: <%5.%4@%6>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n%7\r\n%8\r\n")
      .arg(spam ? "promo" : "alice", words[n % words.size()], words[(n + 3) % words.size()])
      .arg(n)
      .arg(spam ? "s" : "g", domain, body, extra)
      .toUtf8();
}

}  // namespace skylark::testing
