#include "platform/camera/CameraDevices.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tvx {

namespace {

QString fixedString(const __u8* bytes, size_t size) {
  const char* s = reinterpret_cast<const char*>(bytes);
  return QString::fromUtf8(s, qsizetype(strnlen(s, size))).trimmed();
}

// The name of the first link in `folder` that leads to the same node as `path`.
QString linkNameFor(const QString& folder, const QString& canonical) {
  QDir dir(folder);
  if (!dir.exists()) return QString();
  QStringList names = dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  for (const QString& name : names)
    if (QFileInfo(dir.filePath(name)).canonicalFilePath() == canonical) return name;
  return QString();
}

}  // namespace

std::optional<V4L2NodeInfo> queryV4L2Node(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  v4l2_capability cap{};
  if (::ioctl(fd, VIDIOC_QUERYCAP, &cap) < 0) {
    ::close(fd);
    return std::nullopt;
  }
  V4L2NodeInfo info;
  info.card = fixedString(cap.card, sizeof cap.card);
  info.busInfo = fixedString(cap.bus_info, sizeof cap.bus_info);
  const __u32 caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  info.isVideoCapture = (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
  if (info.isVideoCapture) {
    // Zero buffers change nothing, but are refused while another program streams.
    v4l2_requestbuffers request{};
    request.count = 0;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    info.isInUse = ::ioctl(fd, VIDIOC_REQBUFS, &request) < 0 && errno == EBUSY;
  }
  ::close(fd);
  return info;
}

QString cameraUniqueID(const QString& path, const V4L2NodeInfo& info, const CameraDeviceFolders& folders) {
  const QString canonical = QFileInfo(path).canonicalFilePath();
  if (!canonical.isEmpty()) {
    if (QString id = linkNameFor(folders.byId, canonical); !id.isEmpty()) return id;
    if (QString id = linkNameFor(folders.byPath, canonical); !id.isEmpty()) return id;
  }
  return info.card + QLatin1Char('@') + info.busInfo;
}

QList<CameraDevice> cameraDevices(const CameraDeviceFolders& folders, const V4L2NodeQuery& query) {
  static const QRegularExpression videoNode(QStringLiteral("^video(\\d+)$"));
  QList<std::pair<int, QString>> nodes;
  for (const QString& name : QDir(folders.dev).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
    const auto match = videoNode.match(name);
    if (match.hasMatch()) nodes.append({match.captured(1).toInt(), name});
  }
  std::sort(nodes.begin(), nodes.end());
  QList<CameraDevice> devices;
  for (const auto& [number, name] : nodes) {
    const QString path = QDir(folders.dev).filePath(name);
    const std::optional<V4L2NodeInfo> info = query ? query(path) : std::nullopt;
    if (!info || !info->isVideoCapture) continue;  // metadata and output nodes are no cameras
    CameraDevice d;
    d.uniqueID = cameraUniqueID(path, *info, folders);
    d.localizedDisplayName = info->card.isEmpty() ? name : info->card;
    d.path = path;
    d.isInUse = info->isInUse;
    devices.append(d);
  }
  if (qgetenv("TAVOLUX_SYNTHETIC_CAMERA") == "1") {
    CameraDevice d;
    d.uniqueID = kSyntheticCameraID;
    d.localizedDisplayName = QStringLiteral("Tavolux Test Camera");
    d.path = QStringLiteral("testsrc2=size=320x240:rate=25");
    d.isSynthetic = true;
    devices.append(d);
  }
  return devices;
}

std::optional<CameraDevice> cameraDeviceWithUniqueID(const QString& uniqueID) {
  for (const CameraDevice& d : cameraDevices())
    if (d.uniqueID == uniqueID) return d;
  return std::nullopt;
}

}  // namespace tvx
