// Saves killed at random moments: a child process (this test program again, running only the
// child test below) adds pictures and saves a package with media in a loop, in place and as a
// copy over another package, and is killed with SIGKILL somewhere inside a save. Each time, both
// packages must open with every media file they name.

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "PackageFixtures.h"

extern char** environ;

namespace tvx::test {
namespace {

const char* const kChildFolderVariable = "TAVOLUX_PACKAGE_CRASH_FOLDER";
const char* const kChildPipeVariable = "TAVOLUX_PACKAGE_CRASH_PIPE";

// A picture with noise, so that its file is some hundred kilobytes and copying it takes a while.
QString noisyPicture(const QString& path, quint32 seed, int side = 512) {
  QImage image(side, side, QImage::Format_RGB32);
  QRandomGenerator random(seed);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) line[x] = random.generate() | 0xff000000u;
  }
  image.save(path);
  return path;
}

// The child's loop: never returns; the parent kills it.
TEST(PackageCrashChild, SaveLoop) {
  const QString folder = qEnvironmentVariable(kChildFolderVariable);
  if (folder.isEmpty()) GTEST_SKIP() << "runs only as the child of PackageCrash";
  const int pipe = qEnvironmentVariableIntValue(kChildPipeVariable);
  FakeClock clock;  // the indicator's pause before copying media costs nothing
  ScopedClock useClock(clock);
  auto controller = create<CompositionDocumentController>();
  CompositionDocumentController::setSharedDocumentController(controller);
  auto document = create<CompositionDocument>();
  ASSERT_TRUE(document->readFromURL(folder + QStringLiteral("/doc")));
  QDir().mkpath(folder + QStringLiteral("/sources"));
  for (quint32 round = 0;; ++round) {
    // A new source file each round (a copy of the big picture under a new name).
    const QString source = folder + QStringLiteral("/sources/p%1-%2.png").arg(getpid()).arg(round);
    if (!QFile::copy(folder + QStringLiteral("/big.png"), source)) _exit(4);
    auto container = document->compositionObjectContainer();
    auto image = alloc<CompositionImageObject>();
    image->initWithCompositionObjectsContainer(container);
    image->setStartTimeEndTime(CompositionTime(1 + round % 20), CompositionTime(round % 20 + 5));
    // Every other picture is not copied into the package in the background (as when that copy
    // failed), so that the save copies it itself.
    const QString package = document->filePath();
    if (round % 2 == 0) document->setFilePath(QString());
    image->setImageFromMediaEntry(document->mediaManager()->entryForResourceWithFileSystemPath(source));
    document->setFilePath(package);
    container->addObject(image);
    // A few pictures at a time, so that the copy's saves stay small.
    if (container->objects().size() > 6) container->removeObject(container->objects().at(1).get());
    drainEvents();
    const char beat = 'x';
    if (::write(pipe, &beat, 1) != 1) _exit(3);
    document->saveToURL(folder + QStringLiteral("/doc"), SaveOperation::Save);
    if (::write(pipe, &beat, 1) != 1) _exit(3);
    document->saveToURL(folder + QStringLiteral("/copy"), SaveOperation::SaveTo);
    drainEvents();
  }
}

// Checks that the package opens and holds every media file it names, each a readable picture.
void expectIntact(const QString& package, qsizetype minimumObjects) {
  auto d = create<CompositionDocument>();
  DocumentError error;
  ASSERT_TRUE(d->readFromURL(package, &error)) << package.toStdString() << ": " << error.localizedFailureReason.toStdString();
  const auto objects = d->compositionObjectContainer()->objects();
  EXPECT_GE(objects.size(), minimumObjects) << package.toStdString();
  for (const auto& o : objects) {
    auto image = std::dynamic_pointer_cast<CompositionImageObject>(o);
    if (!image) continue;
    ASSERT_TRUE(image->mediaEntry());
    EXPECT_TRUE(image->mediaEntry()->dataPath().startsWith(package)) << image->mediaEntry()->dataPath().toStdString();
    EXPECT_TRUE(image->image().isValid()) << image->mediaEntry()->dataPath().toStdString();
  }
  for (const auto& e : d->mediaManager()->mediaEntries()) EXPECT_FALSE(e->isMissingFromPackage());
}

TEST(PackageCrash, KilledSavesLeaveThePreviousPackageWhole) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString folder = dir.path();
  {
    FakeClock clock;
    ScopedClock useClock(clock);
    auto controller = create<CompositionDocumentController>();
    CompositionDocumentController::setSharedDocumentController(controller);
    auto document = create<CompositionDocument>();
    auto container = document->compositionObjectContainer();
    auto image = alloc<CompositionImageObject>();
    image->initWithCompositionObjectsContainer(container);
    image->setStartTimeEndTime(CompositionTime(0), CompositionTime(4));
    image->setImageFromMediaEntry(
        document->mediaManager()->entryForResourceWithFileSystemPath(noisyPicture(folder + "/first.png", 1)));
    noisyPicture(folder + QStringLiteral("/big.png"), 2);
    container->addObject(image);
    drainEvents();
    ASSERT_TRUE(document->saveToURL(folder + QStringLiteral("/doc"), SaveOperation::Save));
    ASSERT_TRUE(document->saveToURL(folder + QStringLiteral("/copy"), SaveOperation::SaveTo));
    CompositionDocumentController::setSharedDocumentController(nullptr);
  }
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  self[length] = 0;

  QRandomGenerator random(20261219);
  constexpr int kRounds = 14;
  for (int round = 0; round < kRounds; ++round) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ::fcntl(fds[1], F_SETFD, 0);  // the child's end survives exec
    // Everything the child needs is made before fork: between fork and exec only exec runs.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    // (Each entry is appended to in place: GCC 12 takes std::string's operator+ on a temporary
    // for an overflow here, a false -Warray-bounds.)
    for (const auto& [name, value] : {std::pair{kChildFolderVariable, folder.toStdString()},
                                      std::pair{kChildPipeVariable, std::to_string(fds[1])}}) {
      std::string entry(name);
      entry += '=';
      entry += value;
      env.push_back(std::move(entry));
    }
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=PackageCrashChild.SaveLoop";
    char* argv[] = {self, filter.data(), nullptr};
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (quiet >= 0) {
        ::dup2(quiet, 1);
        ::dup2(quiet, 2);
      }
      ::execve(self, argv, envp.data());
      _exit(127);
    }
    ::close(fds[1]);
    if (quiet >= 0) ::close(quiet);
    // The child beats before each save: even beats start a save in place, odd ones a copy. It is
    // killed at a random moment of a save, within the time the previous save of that kind took.
    const int beats = 3 + int(random.bounded(6));
    std::vector<std::chrono::steady_clock::time_point> times;
    char beat;
    while (int(times.size()) < beats && ::read(fds[0], &beat, 1) == 1) times.push_back(std::chrono::steady_clock::now());
    ASSERT_EQ(int(times.size()), beats) << "the child ended early";
    const auto last = size_t(beats - 1);
    const auto previous = std::chrono::duration_cast<std::chrono::microseconds>(times[last - 1] - times[last - 2]);
    std::this_thread::sleep_for(std::chrono::microseconds(random.bounded(quint32(previous.count()) + 1)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round;

    FakeClock clock;
    ScopedClock useClock(clock);
    SCOPED_TRACE(testing::Message() << "round " << round << " after " << beats << " beats");
    expectIntact(folder + QStringLiteral("/doc"), 1);
    expectIntact(folder + QStringLiteral("/copy"), 1);
  }
}

}  // namespace
}  // namespace tvx::test
