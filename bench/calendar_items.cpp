// Calendar items from messages: one VEVENT built and written by CalendarItems against a bare
// libical build and icalcomponent_as_ical_string of the same fields; an event saved in the
// data server's default calendar (private bus) against a bare e_cal_client_create_object_sync;
// and the main thread's time per menu action.
#include <cstdio>

#ifndef SKYLARK_HAVE_EDS
// Without SKYLARK_HAVE_EDS this stub is the whole program: it says so and exits with 0, so a run
// over all the benches does not fail here.
int main() {
  std::printf("calendar_items: built without the data server\n");
  return 0;
}
#else

#include <QCoreApplication>
#include <QTemporaryDir>

#include <libical/ical.h>

#include <chrono>
#include <vector>

#include "BenchStats.h"
#include "model/LightModel.h"
#include "platform/calendar/CalendarDestination.h"
#include "platform/calendar/CalendarItems.h"
#include "platform/eds/EdsWorker.h"
#include "platform/foundation/MainQueue.h"
#include "services/actions/Eventx.h"
#include "support/EdsBus.h"

using namespace skylark;
using skylark::testing::EdsBus;

namespace {

// The save loop below runs one round more than this, six in all, and drops its first save, so five
// saves count.
constexpr int kRounds = 5;
// Each timing covers the whole batch and is divided by this, so the cost of reading the clock
// vanishes: 10 ms for a batch is 0.005 ms an item.
constexpr int kItems = 2000;

double ms(const std::chrono::steady_clock::time_point& since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// The fields repeat the literals in bareItem; change both together, or the ratio compares
// different work. The newline in the description makes both sides escape text. The time is taken
// once, at program start.
const CalendarRequest kRequest{QStringLiteral("The new team badge"), QStringLiteral("Badges are ready.\nCollect yours at reception."),
                               QDateTime::currentDateTimeUtc(), QStringLiteral("skylark://message?mail=a%40b&messageid=x")};

double bareItem() {
  // Both times are made before the clock starts, so their conversion is not counted; the end lies
  // 600 seconds, ten minutes, after the start.
  icaltimetype start = icaltime_from_timet_with_zone(time(nullptr), 0, icaltimezone_get_utc_timezone());
  icaltimetype end = icaltime_from_timet_with_zone(time(nullptr) + 600, 0, icaltimezone_get_utc_timezone());
  const auto begin = std::chrono::steady_clock::now();
  size_t bytes = 0;
  for (int i = 0; i < kItems; ++i) {
    icalcomponent* cal = icalcomponent_new_vcalendar();
    icalcomponent_add_property(cal, icalproperty_new_version("2.0"));
    icalcomponent_add_property(cal, icalproperty_new_prodid("-//Bench//EN"));
    icalcomponent* c = icalcomponent_new_vevent();
    icalcomponent_add_property(c, icalproperty_new_uid("bench-uid-0000-0000"));
    icalcomponent_add_property(c, icalproperty_new_dtstamp(start));
    icalcomponent_add_property(c, icalproperty_new_summary("The new team badge"));
    icalcomponent_add_property(c, icalproperty_new_dtstart(start));
    icalcomponent_add_property(c, icalproperty_new_dtend(end));
    icalcomponent_add_property(c, icalproperty_new_description("Badges are ready.\nCollect yours at reception."));
    icalcomponent_add_property(c, icalproperty_new_url("skylark://message?mail=a%40b&messageid=x"));
    icalcomponent_add_component(cal, c);
    // The _r form returns a string the caller owns, hence the free below; the plain form would
    // hand out libical's own buffer.
    char* text = icalcomponent_as_ical_string_r(cal);
    bytes += strlen(text);
    free(text);
    // The calendar owns the event and every property added to it, so this one call frees the whole
    // tree.
    icalcomponent_free(cal);
  }
  // Using the sum gives the loop a visible result, so its work cannot be dropped as unused.
  if (bytes == 0) std::fprintf(stderr, "nothing written\n");
  return ms(begin) / kItems;
}

double ourItem() {
  const auto begin = std::chrono::steady_clock::now();
  qsizetype bytes = 0;
  for (int i = 0; i < kItems; ++i) bytes += CalendarItems::calendar(CalendarItems::Kind::Event, kRequest).size();
  if (bytes == 0) std::fprintf(stderr, "nothing written\n");
  return ms(begin) / kItems;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::vector<double> bare, ours;
  for (int round = 0; round < kRounds; ++round) {
    // The two sides alternate within a round, so a slow spell of the machine tends to touch both.
    bare.push_back(bareItem());
    ours.push_back(ourItem());
  }
  std::printf("ics_item_ratio: %.3f\n", bench::best(ours) / bench::best(bare));
  std::printf("ics_item_us: %.2f\n", bench::best(ours) * 1e3);

  // The main thread's part of a menu action: the item is made and written on a worker.
  {
    QTemporaryDir dir;
    auto handOver = std::make_shared<IcsHandOver>(dir.path(), [](const QString&) { return true; });
    auto eventx = std::make_shared<Eventx>(handOver, Eventx::Feedback{});
    std::vector<double> t;
    for (int round = 0; round < 50; ++round) {
      const LightModelPtr message = LightModel::init();
      const auto start = std::chrono::steady_clock::now();
      eventx->createFromMessages(CalendarItems::Kind::Event, {message});
      // Only the call itself is timed. The pump that follows waits until no job is running, so one
      // round's work does not overlap the next round's figure.
      t.push_back(ms(start));
      MainQueue::shared()->pumpUntil([&] { return eventx->running() == 0; }, std::chrono::seconds(10));
    }
    std::printf("menu_action_main_ms: %.3f\n", bench::median(t));
  }

  EdsBus& bus = EdsBus::shared(true);
  if (!bus.ok()) return std::fprintf(stderr, "no bus: %s\n", qPrintable(bus.why())), 1;
  ESourceRegistry* registry = bus.registry();
  // The connected client is a reference held by main until the end; it is null when the connection
  // fails.
  ECalClient* calendar = EdsBus::offMain([registry] {
    ESource* s = e_source_registry_ref_default_calendar(registry);
    EClient* c = e_cal_client_connect_sync(s, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, 5, nullptr, nullptr);
    g_object_unref(s);
    return c ? E_CAL_CLIENT(c) : nullptr;
  });
  const auto worker = EdsWorker::start();
  std::vector<double> anchor, save;
  for (int round = 0; round < kRounds + 1; ++round) {
    const QByteArray item = CalendarItems::component(CalendarItems::Kind::Event, kRequest);
    anchor.push_back(EdsBus::offMain([calendar] {
      const QByteArray other = CalendarItems::component(CalendarItems::Kind::Event, kRequest);
      ICalComponent* c = i_cal_component_new_from_string(other.constData());
      // The clock starts after the text is parsed, so the anchor is the create call alone; the
      // program's save is clocked from handing over the text until its callback runs.
      const auto start = std::chrono::steady_clock::now();
      gchar* uid = nullptr;
      e_cal_client_create_object_sync(calendar, c, E_CAL_OPERATION_FLAG_NONE, &uid, nullptr, nullptr);
      const double t = ms(start);
      g_free(uid);
      g_object_unref(c);
      return t;
    }));
    std::atomic<bool> done{false};
    double took = 0;
    const auto start = std::chrono::steady_clock::now();
    worker->saveCalendarItem(EdsWorker::ItemKind::Event, item, [&](Error, QString) {
      // The time is stored before the flag: once the waiting loop sees done, it also sees took.
      took = ms(start);
      done = true;
    });
    MainQueue::shared()->pumpUntil([&] { return done.load(); }, std::chrono::seconds(30));
    // The first round connects the worker: the figure is of a running program's saves.
    if (round > 0) save.push_back(took);
  }
  worker->stop();
  // g_object_unref does not accept null, which a failed connection leaves here.
  if (calendar) g_object_unref(calendar);
  std::printf("eds_event_save_ms: %.2f\n", bench::best(save));
  std::printf("eds_event_save_anchor_ms: %.2f\n", bench::best(anchor));
  bus.stop();
  return 0;
}
#endif
