// How fast reply bodies are made: the plain and the HTML builder quoting a 200 KB message, against
// the HTML-to-plain conversion of that body in the same run, and the line breaker on 1 MB of text
// against splitting it on spaces.
#include "core/HtmlText.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "model/Rfc822DetailBuilder.h"

#include <QString>

#include <cstdio>
#include <random>

#include "BenchStats.h"

using namespace skylark;

namespace {

// The fixed seed gives the same text on every run. Both calls of words() draw from this one
// generator, so changing the size of the first text also changes the second.
std::mt19937 rng(7);

// The length is counted in QChars, line ends included. It is checked only before a word is added,
// so the result can run over by up to one word, its space and a line end.
QString words(qsizetype bytes, const QString& lineEnd) {
  static const char* const w[] = {"thanks", "for", "the", "notes", "we", "meet", "on", "friday", "about", "the", "budget",
                                  "and", "the", "schedule", "of", "the", "release"};
  QString out;
  int line = 0;
  while (out.size() < bytes) {
    // The modulus must equal the number of entries in w, or the index leaves the array or skips
    // words. "the" fills 4 of the 17 places, so it comes up most often.
    out += QLatin1String(w[rng() % 17]);
    out += QLatin1Char(' ');
    // Every twelfth word is followed by lineEnd. With "</p>\n<p>" that closes one paragraph and
    // opens the next, so the caller's outer <p> and </p> stay balanced.
    if (++line == 12) {
      out += lineEnd;
      line = 0;
    }
  }
  return out;
}

}  // namespace

int main() {
  const QString html = QStringLiteral("<html><head><style>p{}</style></head><body><div><p>") +
                       words(200 * 1024, QStringLiteral("</p>\n<p>")) +
                       QStringLiteral("</p><blockquote type=\"cite\"><p>earlier</p></blockquote></div></body></html>");
  const QString plain = HtmlToPlainText(html, QuoteStyle::Mark, false);

  const LightModelPtr remote = LightModel::init();
  remote->set_realExt(BuildRfc822Detail(QByteArrayLiteral("From: Ann <ann@example.com>\r\nTo: bob@example.com\r\n"
                                                           "Subject: Notes\r\nMessage-ID: <n@x>\r\n\r\nx\r\n"),
                                        QString(), remote, false));
  const DetailPtr receiver = LightModelExtension::initWithLightModel(LightModel::init());
  receiver->htmlBody.set(html);
  receiver->plainBody.set(plain);

  // Adding up the result sizes keeps each timed call's result in use, so the work cannot be
  // dropped as dead code.
  qsizetype sink = 0;
  const double anchor = bench::bestThreadSeconds(5, [&] { sink += HtmlToPlainText(html, QuoteStyle::Mark, true).size(); });
  const double plainQuote = bench::bestThreadSeconds(5, [&] {
    sink += receiver->ContentReplyPlain(QStringLiteral("bob@example.com"), remote, QString(), false, 1).size();
  });
  const double htmlQuote = bench::bestThreadSeconds(5, [&] {
    sink += receiver->ContentReplyHtml(QStringLiteral("bob@example.com"), remote, QString(), false, 1).size();
  });
  std::printf("anchor_html_to_plain_us: %.0f\n", anchor * 1e6);
  std::printf("plain_quote_us: %.0f\n", plainQuote * 1e6);
  std::printf("html_quote_us: %.0f\n", htmlQuote * 1e6);
  std::printf("plain_quote_ratio: %.2f\n", plainQuote / anchor);
  std::printf("html_quote_ratio: %.2f\n", htmlQuote / anchor);

  // With a space as line end, every twelfth word is followed by two spaces, and the split below
  // yields an empty part there.
  const QString mb = words(1024 * 1024, QStringLiteral(" "));
  const double breakTime = bench::bestThreadSeconds(5, [&] { sink += LightModelExtension::BreakStringOnSpaces(mb, 70).size(); });
  const double split = bench::bestThreadSeconds(5, [&] { sink += mb.split(QLatin1Char(' ')).size(); });
  std::printf("break_ratio: %.2f\n", breakTime / split);
  if (sink == 42) std::puts("");
  return 0;
}
