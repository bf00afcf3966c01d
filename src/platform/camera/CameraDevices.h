#pragma once
// The cameras of the system: the V4L2 video-capture nodes under /dev, and a synthetic camera
// (libavdevice's lavfi with a moving test picture) listed only when the environment variable
// TAVOLUX_SYNTHETIC_CAMERA is 1, for tests.
//
// A camera's unique identifier is its /dev/v4l/by-id name, else its /dev/v4l/by-path name,
// else "<card>@<bus_info>" from the driver; its display name is the driver's card name. Whether
// a camera is in use is asked without streaming: a request for zero buffers answers EBUSY while
// another program streams from it.

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace tvx {

struct CameraDevice {
  QString uniqueID;
  QString localizedDisplayName;
  QString path;        // the device node, or the filter graph of the synthetic camera
  bool isSynthetic = false;
  bool isInUse = false;
};

// What a V4L2 node says of itself.
struct V4L2NodeInfo {
  QString card;
  QString busInfo;
  bool isVideoCapture = false;
  bool isInUse = false;
};

struct CameraDeviceFolders {
  QString dev = QStringLiteral("/dev");
  QString byId = QStringLiteral("/dev/v4l/by-id");
  QString byPath = QStringLiteral("/dev/v4l/by-path");
};

// Asks the node; nothing when it cannot be opened or is no V4L2 node.
std::optional<V4L2NodeInfo> queryV4L2Node(const QString& path);
using V4L2NodeQuery = std::function<std::optional<V4L2NodeInfo>(const QString& path)>;

// The identifier of the node at `path` (see above).
QString cameraUniqueID(const QString& path, const V4L2NodeInfo& info, const CameraDeviceFolders& folders);

inline const QString kSyntheticCameraID = QStringLiteral("tavolux-synthetic-camera");

// The video-capture nodes video0, video1, ... of `folders.dev` in the order of their numbers,
// then the synthetic camera when the environment asks for it.
QList<CameraDevice> cameraDevices(const CameraDeviceFolders& folders = {}, const V4L2NodeQuery& query = queryV4L2Node);
// The listed camera with this identifier.
std::optional<CameraDevice> cameraDeviceWithUniqueID(const QString& uniqueID);

}  // namespace tvx
