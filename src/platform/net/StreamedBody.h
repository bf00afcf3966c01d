#pragma once
// A request body sent as it is read: text parts and files in order, read one piece at a time
// while the request goes out, so a body of any size never sits in memory. Its length is fixed
// when the parts are added (each file's size at that moment); that length is the request's
// Content-Length. A file that comes up short while it is sent fails the read, so a shortened
// body is never sent as complete; bytes a file gains meanwhile are not sent.
//
//   auto body = std::make_shared<tvx::net::StreamedBody>();
//   body->appendData("--B\nContent-Type: video/mp4\n\n");
//   if (!body->appendFile(path, &error)) ...;
//   body->appendData("\n--B--");
//   body->open(QIODevice::ReadOnly);
//   request.bodyDevice = body;

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>
#include <memory>
#include <vector>

namespace tvx::net {

class StreamedBody : public QIODevice {
  Q_OBJECT
 public:
  StreamedBody() = default;
  ~StreamedBody() override;

  // Parts are added before the body is opened.
  void appendData(const QByteArray& data);
  // False with `error` when the file cannot be opened for reading.
  bool appendFile(const QString& path, QString* error = nullptr);

  // The whole length of the body.
  qint64 size() const override { return total_; }
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override;
  bool atEnd() const override;
  bool open(OpenMode mode) override;
  void close() override;
  // Bytes handed out so far.
  qint64 bytesRead() const { return read_; }

 protected:
  qint64 readData(char* data, qint64 maxSize) override;
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  struct Part {
    QByteArray data;
    std::unique_ptr<QFile> file;
    qint64 length = 0;
    qint64 done = 0;
  };
  std::vector<Part> parts_;
  size_t current_ = 0;
  qint64 total_ = 0;
  qint64 read_ = 0;
};

}  // namespace tvx::net
