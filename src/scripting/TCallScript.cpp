// Running one script call.
#include "scripting/TCallScript.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

#include "scripting/ScriptFolder.h"

namespace skylark {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("Scripts", text); }

const char* kindName(ScriptParameter::Kind kind) {
  switch (kind) {
    case ScriptParameter::Kind::Text: return "text";
    case ScriptParameter::Kind::Integer: return "integer";
    case ScriptParameter::Kind::Real: return "real";
    case ScriptParameter::Kind::Boolean: return "boolean";
    case ScriptParameter::Kind::Date: return "date";
    case ScriptParameter::Kind::Record: return "record";
    case ScriptParameter::Kind::List: return "list";
    case ScriptParameter::Kind::Unknown: break;
  }
  return nullptr;
}

}  // namespace

QByteArray TCallScript::input(const QString& handler, const QList<ScriptParameter>& parameters, QString* error) {
  QJsonArray list;
  for (const ScriptParameter& p : parameters) {
    const char* kind = kindName(p.kind);
    if (!kind) {
      if (error) *error = tr("A parameter of a kind scripts are not given; the script was not called.");
      return {};
    }
    QJsonObject one;
    one.insert(QStringLiteral("kind"), QLatin1String(kind));
    one.insert(QStringLiteral("value"), p.value);
    list.append(one);
  }
  QJsonObject root;
  root.insert(QStringLiteral("handler"), handler);
  root.insert(QStringLiteral("parameters"), list);
  return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

void TCallScript::call(const QString& path, const QString& handler, const QList<ScriptParameter>& parameters, Done done,
                       int limitMs) {
  QString error = ScriptFolder::unrunnableReason(path);
  if (!error.isEmpty()) error = tr("The script %1 cannot run: %2").arg(QFileInfo(path).fileName(), error);
  const QByteArray in = error.isEmpty() ? input(handler, parameters, &error) : QByteArray();
  if (!error.isEmpty()) {
    qWarning("scripts: %s", qPrintable(error));
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [done = std::move(done), error] { done(ScriptAnswer{false, {}, error}); },
        Qt::QueuedConnection);
    return;
  }
  auto* self = new TCallScript(path, std::move(done));
  self->start(in, limitMs);
}

void TCallScript::start(const QByteArray& in, int limitMs) {
  process_ = new QProcess(this);
  process_->setProgram(path_);
  process_->setWorkingDirectory(QFileInfo(path_).absolutePath());
  process_->setChildProcessModifier([] {
    // Its own group, so the time limit ends whatever it started too.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  });
  const QString name = QFileInfo(path_).fileName();
  connect(process_, &QProcess::readyReadStandardOutput, this, [this] {
    out_ += process_->readAllStandardOutput();
    if (out_.size() > kMaxOutput) {
      overflow_ = true;
      ::kill(-pid_t(process_->processId()), SIGKILL);
    }
  });
  connect(process_, &QProcess::readyReadStandardError, this, [this] {
    err_ += process_->readAllStandardError().left(kMaxErrors - err_.size());
  });
  connect(process_, &QProcess::errorOccurred, this, [this, name](QProcess::ProcessError e) {
    if (e == QProcess::FailedToStart) finish({false, {}, tr("The script %1 could not be started.").arg(name)});
  });
  connect(process_, &QProcess::finished, this, [this, name](int code, QProcess::ExitStatus status) {
    out_ += process_->readAllStandardOutput();
    if (overflow_ || out_.size() > kMaxOutput) return finish({false, {}, tr("The script %1 printed more than 1 MB.").arg(name)});
    if (status != QProcess::NormalExit || code != 0) {
      const QString said = QString::fromUtf8(err_).trimmed().left(500);
      return finish({false, {}, tr("The script %1 ended with status %2%3").arg(name).arg(status == QProcess::NormalExit ? code : 128)
                                    .arg(said.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + said)});
    }
    if (out_.trimmed().isEmpty()) return finish({true, QJsonValue(), {}});
    // The answer is one JSON value; a bare value is wrapped so any JSON the script prints parses.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson("[" + out_ + "]", &error);
    if (error.error != QJsonParseError::NoError || doc.array().size() != 1)
      return finish({false, {}, tr("The script %1 answered something that is not JSON.").arg(name)});
    finish({true, doc.array().first(), {}});
  });
  auto* limit = new QTimer(this);
  limit->setSingleShot(true);
  // A coarse timer may fire up to a twentieth early: the script gets its whole time.
  limit->setTimerType(Qt::PreciseTimer);
  connect(limit, &QTimer::timeout, this, [this, name, limitMs] {
    if (process_->state() != QProcess::NotRunning) ::kill(-pid_t(process_->processId()), SIGKILL);
    finish({false, {}, tr("The script %1 did not finish within %2 seconds.").arg(name).arg(limitMs / 1000.0)});
  });
  process_->start(QIODevice::ReadWrite);
  process_->write(in);
  process_->closeWriteChannel();
  limit->start(limitMs);
}

void TCallScript::finish(ScriptAnswer answer) {
  if (!done_) return;
  auto done = std::move(done_);
  done_ = nullptr;
  if (!answer.ok) qWarning("scripts: %s", qPrintable(answer.error));
  done(std::move(answer));
  // The process object goes with this call; an ended group is reaped when it finishes.
  if (process_->state() != QProcess::NotRunning) {
    process_->disconnect(this);
    process_->setParent(nullptr);
    connect(process_, &QProcess::finished, process_, &QObject::deleteLater);
  }
  deleteLater();
}

}  // namespace skylark
