// How fast the display HTML of a message is made: a 100 KB and a 1 MB newsletter against one
// QString::replace pass over the same body ("<" to "&lt;", which touches every tag), and the
// hostile bodies (a 1 MB single-line text, a megabyte of "<" without ">", 10,000 nested quotes,
// a megabyte of unclosed image tags, a megabyte of background declarations whose parentheses
// never close) against an ordinary body of the same size.
#include "model/DisplayHtml.h"
#include "model/DisplayHtmlCache.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <random>

#include "BenchStats.h"

using namespace skylark;

namespace {

std::mt19937 rng(14);

// A newsletter of about `bytes` characters: a document shell with a style sheet, tables of
// articles with links, images, background declarations and a quoted earlier issue.
QString newsletter(qsizetype bytes) {
  static const char* const words[] = {"offer", "spring", "garden", "members", "news", "update", "events", "tickets",
                                      "weekend", "family", "recipes", "travel", "sale", "club", "story", "photos"};
  QString out = QStringLiteral(
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>News</title><style>td{padding:4px}</style></head>"
      "<body style=\"height:100%;margin:0\"><table width=\"100%\" height=\"100%\" style=\"background:#fff;\">");
  int n = 0;
  while (out.size() < bytes) {
    out += QStringLiteral("<tr><td style=\"background: url(x.png); color:#333;\"><a href=\"https://example.com/a/%1\" "
                          "target=\"_blank\"><img src=\"https://img.example.com/%1.png\" width=\"120\"></a><p>")
               .arg(n++);
    for (int w = 0; w < 40; ++w) {
      out += QLatin1String(words[rng() % 16]);
      out += QLatin1Char(' ');
    }
    out += QStringLiteral("</p></td></tr>\n");
  }
  out += QStringLiteral("</table><blockquote type=\"cite\">earlier issue</blockquote></body></html>");
  return out;
}

double contentx(const std::optional<QString>& html, const QString& plain) {
  static const QStringList refs{QStringLiteral("earlier@example.com")};
  return bench::bestThreadSeconds(5, [&] {
    const QString out = NSStringMail::Contentx(html, plain, {}, false, {}, refs);
    if (out.isEmpty()) std::puts("empty");
  });
}

double anchorReplace(const QString& body) {
  return bench::bestThreadSeconds(5, [&] {
    QString copy = body;
    copy.replace(QLatin1String("<"), QLatin1String("&lt;"));
    if (copy.isEmpty()) std::puts("empty");
  });
}

}  // namespace

int main() {
  for (qsizetype size : {qsizetype(100 * 1024), qsizetype(1024 * 1024)}) {
    const QString body = newsletter(size);
    const double build = contentx(body, {});
    const double anchor = anchorReplace(body);
    const char* name = size < 1024 * 1024 ? "100k" : "1m";
    std::printf("contentx_%s_us: %.0f\n", name, build * 1e6);
    std::printf("anchor_replace_pass_%s_us: %.0f\n", name, anchor * 1e6);
    std::printf("contentx_%s_passes: %.2f\n", name, build / anchor);
  }

  {
    // A hit of the cache against a build of the 100 KB body.
    const QString body = newsletter(100 * 1024);
    DisplayHtmlCache cache;
    const DisplayHtmlKey key{1, 1, 1, false, false};
    cache.insert(key, NSStringMail::Contentx(body, {}, {}, false, {}, {}));
    const double build = contentx(body, {});
    qsizetype sink = 0;
    const double hit = bench::bestThreadSeconds(5, [&] {
      for (int i = 0; i < 1000; ++i) sink += cache.lookup(key)->size();
    }) / 1000;
    std::printf("cache_hit_ratio: %.6f\n", hit / build);
    if (sink == 42) std::puts("");
  }

  const qsizetype mb = 1024 * 1024;
  QString nested;
  for (int i = 0; i < 10000; ++i) nested += QStringLiteral("<blockquote type=\"cite\">");
  nested += QStringLiteral("x");
  for (int i = 0; i < 10000; ++i) nested += QStringLiteral("</blockquote>");
  QString images;
  while (images.size() < mb) images += QStringLiteral("<img src=cid:a%1 ").arg(images.size());
  QString backgrounds;  // declarations whose parentheses never close, none ending
  while (backgrounds.size() < mb) backgrounds += QStringLiteral("background:url( ");
  struct Hostile {
    const char* name;
    std::optional<QString> html;
    QString plain;
  };
  const QList<Hostile> hostile = {
      {"single_line_text", std::nullopt, QString(mb, QLatin1Char('a'))},
      {"lt_without_gt", QStringLiteral("<body") + QString(mb, QLatin1Char('<')), {}},
      {"nested_quotes", nested, {}},
      {"unclosed_images", images, {}},
      {"unclosed_backgrounds", backgrounds, {}},
  };
  double worst = 0;
  for (const Hostile& h : hostile) {
    const qsizetype size = h.html ? h.html->size() : h.plain.size();
    const double t = contentx(h.html, h.plain);
    const double ordinary = h.html ? contentx(newsletter(size), {}) : contentx(std::nullopt, newsletter(size));
    std::printf("hostile_%s_ratio: %.2f\n", h.name, t / ordinary);
    worst = std::max(worst, t / ordinary);
  }
  std::printf("hostile_ratio: %.2f\n", worst);
  return 0;
}
