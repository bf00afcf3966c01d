// A stand-in for tavolux-recorder that suites start in its place: it takes the recorder's bus
// name, serves the recorder's interface, announces itself and plays the recorder's side of a
// recording as its script says, writing every call it gets to a log file.
//
// Environment (inherited from the test, so the program under test starts it without
// arguments, as it starts the real recorder):
//   TAVOLUX_FAKE_RECORDER_LOG     the log file (appended; one line per event)
//   TAVOLUX_FAKE_RECORDER_SCRIPT  comma-separated words:
//     token-from-stdin   announce with the first line of standard input as "token"
//     token=<text>       announce with this token
//     silent             never announce
//     no-bus-name        serve the object but leave the recorder's bus name alone (plays a
//                        process that announces while another recorder holds the name)
//     exit-at-once       end before announcing
//     prepare-fails      answer the request with an error
//     die-in-prepare     end the process (exit status 9) inside the request, without answering
//     no-finish          on stopRecord only log (no showFinishingRecord, recordDone, exit)
//     die-while-finishing  on stopRecord call showFinishingRecord, then end (exit status 9)
//                        without recordDone
//     note-sound=<track>@<seconds>          before recordDone, the note of a sound device that
//                                           went away (recordingNotes)
//     note-write=<errno>@<seconds>@<kept>   before recordDone, the note of a movie that could
//                                           not be written further (kept: 0 or 1)
//     keys-taken=<a+b>   answer the request with these hot keys as not registered ("stop",
//                        "pause", "lockMouse", "chapterMark")
//     say=<text>         write the text as a line on standard error at the start
//     rate=<w:o:r:l:s:n:c:b:f:a>  on stopRecord, after showFinishingRecord, tell on standard
//                        error, as the recorder does, what the track holds: w of o offered frames
//                        at r fps, lowest rate l, slowdown flags s, n not asked for, c lost while
//                        capture was busy, b in the backlog, f after a failure, a fps achieved;
//                        and wait 0.3 s before recordDone
//
// Log lines: "started <pid>", "announced", "prepare <n> keys", "key <name> <signature>" for
// each key in order, "prepared", "refused <error>", "startRecording", "pauseRecord <paused>",
// "isPaused <paused>", "stopRecord", "quitWithoutRecording", "gui <call> <ok|error>".

#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "frontend/hotkeys/RecordRequest.h"
#include "frontend/hotkeys/RecordingSummary.h"
#include "platform/ipc/Remote.h"

using namespace tvx;

namespace {

QStringList script;
QString logPath;

void logEvent(const QString& line) {
  QFile file(logPath);
  if (logPath.isEmpty() || !file.open(QIODevice::Append | QIODevice::WriteOnly)) return;
  file.write(line.toUtf8() + '\n');
}

bool has(const char* word) { return script.contains(QString::fromLatin1(word)); }

QString scriptValue(const char* key) {
  const QString prefix = QString::fromLatin1(key) + QLatin1Char('=');
  for (const QString& w : script)
    if (w.startsWith(prefix)) return w.mid(prefix.size());
  return {};
}

void callGui(const char* method, const QVariantList& args = {}) {
  const QDBusMessage reply = ipc::RemoteProxy(QStringLiteral("com.quorvel.Tavolux"), QStringLiteral("com.quorvel.Tavolux.Tavolux"))
                                 .call(QString::fromLatin1(method), args);
  logEvent(QStringLiteral("gui %1 %2").arg(QLatin1String(method),
                                           reply.type() == QDBusMessage::ErrorMessage ? reply.errorName() : QStringLiteral("ok")));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  logPath = qEnvironmentVariable("TAVOLUX_FAKE_RECORDER_LOG");
  script = qEnvironmentVariable("TAVOLUX_FAKE_RECORDER_SCRIPT").split(QLatin1Char(','), Qt::SkipEmptyParts);
  logEvent(QStringLiteral("started %1").arg(::getpid()));
  if (!scriptValue("say").isEmpty()) std::fprintf(stderr, "%s\n", qPrintable(scriptValue("say")));
  if (has("exit-at-once")) return 0;

  // Never outlive the test that started it.
  QTimer::singleShot(60000, &app, [] { QCoreApplication::exit(3); });

  bool paused = false;
  bool prepared = false;
  ipc::RemoteObject root(QStringLiteral("com.quorvel.TavoluxRecorder.RemoteRecorderProtocol"));
  root.addMethod(QStringLiteral("prepareMovieWithInfoDictionary"), QStringLiteral("a{sv}"), QStringLiteral("as"),
                 [&](const ipc::Call& call) {
                   const QMap<QString, QString> signatures = ipc::valueSignatures(call.message.arguments().value(0));
                   QString error;
                   const auto request = decodeRecordRequest(call.args.value(0).toMap(), &error);
                   if (!request) {
                     logEvent(QStringLiteral("refused ") + error);
                     return ipc::Reply::error(QString::fromLatin1(ipc::kErrorInvalidArgs), error);
                   }
                   logEvent(QStringLiteral("prepare %1 keys").arg(signatures.size()));
                   for (auto it = signatures.begin(); it != signatures.end(); ++it)
                     logEvent(QStringLiteral("key %1 %2").arg(it.key(), it.value()));
                   if (has("die-in-prepare")) ::_exit(9);
                   if (has("prepare-fails")) {
                     logEvent(QStringLiteral("refused by script"));
                     return ipc::Reply::error(QStringLiteral("com.quorvel.TavoluxRecorder.Error.PrepareFailed"),
                                              QStringLiteral("the movie cannot be written"));
                   }
                   prepared = true;
                   logEvent(QStringLiteral("prepared"));
                   ipc::Reply reply;
                   reply.values = {scriptValue("keys-taken").split(QLatin1Char('+'), Qt::SkipEmptyParts)};
                   return reply;
                 });
  root.addMethod(QStringLiteral("startRecording"), {}, {}, [&](const ipc::Call&) {
    paused = false;
    logEvent(QStringLiteral("startRecording"));
    return ipc::Reply{};
  });
  root.addMethod(QStringLiteral("pauseRecord"), {}, {}, [&](const ipc::Call&) {
    paused = !paused;
    logEvent(QStringLiteral("pauseRecord %1").arg(paused));
    callGui("remotePauseStateChanged");
    return ipc::Reply{};
  });
  root.addMethod(QStringLiteral("isPaused"), {}, QStringLiteral("b"), [&](const ipc::Call&) {
    logEvent(QStringLiteral("isPaused %1").arg(paused));
    ipc::Reply reply;
    reply.values = {paused};
    return reply;
  });
  root.addMethod(QStringLiteral("stopRecord"), {}, {}, [&](const ipc::Call&) {
    logEvent(QStringLiteral("stopRecord"));
    if (prepared && !has("no-finish"))
      QTimer::singleShot(0, [] {
        callGui("showFinishingRecord");
        if (has("die-while-finishing")) ::_exit(9);
        QList<QVariantMap> notes;
        if (const QStringList sound = scriptValue("note-sound").split('@'); sound.size() == 2)
          notes.append({{"kind", "soundEnded"}, {"track", sound[0]}, {"time", sound[1].toDouble()}});
        if (const QStringList write = scriptValue("note-write").split('@'); write.size() == 3)
          notes.append({{"kind", "writeFailed"},
                        {"errno", write[0].toInt()},
                        {"error", QString::fromLocal8Bit(strerror(write[0].toInt()))},
                        {"time", write[1].toDouble()},
                        {"kept", write[2] == "1"}});
        if (!notes.isEmpty()) callGui("recordingNotes", {QVariant::fromValue(notes)});
        const QStringList rate = scriptValue("rate").split(QLatin1Char(':'));
        auto done = [] {
          callGui("recordDone");
          QCoreApplication::exit(0);
        };
        if (rate.size() != 10) return done();
        RecordingRateSummary summary;
        summary.written = rate[0].toUInt();
        summary.offered = rate[1].toUInt();
        summary.rate = rate[2].toInt();
        summary.lowest = rate[3].toInt();
        summary.slowdown = rate[4].toUInt();
        summary.notAsked = rate[5].toUInt();
        summary.captureBusy = rate[6].toUInt();
        summary.backlog = rate[7].toUInt();
        summary.failed = rate[8].toUInt();
        summary.achieved = rate[9].toDouble();
        std::fprintf(stderr, "%s\n", qPrintable(summary.logLine()));
        std::fflush(stderr);
        QTimer::singleShot(300, done);
      });
    return ipc::Reply{};
  });
  root.addMethod(QStringLiteral("quitWithoutRecording"), {}, {}, [&](const ipc::Call&) {
    logEvent(QStringLiteral("quitWithoutRecording"));
    QTimer::singleShot(100, [] { QCoreApplication::exit(0); });
    return ipc::Reply{};
  });
  if (has("no-bus-name")) {
    QDBusConnection::sessionBus().registerVirtualObject(QStringLiteral("/"), &root);
  } else if (!root.vend(QStringLiteral("com.quorvel.TavoluxRecorder"))) {
    logEvent(QStringLiteral("vend failed"));
    return 2;
  }

  if (!has("silent")) {
    QVariantMap info;
    if (has("token-from-stdin")) {
      char line[256] = {};
      if (std::fgets(line, sizeof line, stdin)) info.insert(QStringLiteral("token"), QString::fromLatin1(line).trimmed());
    } else if (!scriptValue("token").isEmpty()) {
      info.insert(QStringLiteral("token"), scriptValue("token"));
    }
    ipc::postDistributedNotification(QStringLiteral("TavoluxRemoteRecorderAvailableNotification"), info);
    logEvent(QStringLiteral("announced"));
  }
  return app.exec();
}
