#pragma once
// XML documents from outside (service replies) and XPath over them, through libxml2.
//
// Parsing never reaches the network (XML_PARSE_NONET), loads no external DTD, substitutes no
// entities and takes at most kMaxXmlDocumentBytes: a reply is data, never instructions to fetch
// or expand more. Errors are answered, never printed.
//
//   QString error;
//   auto doc = tvx::net::XmlDocument::parse(reply, &error);
//   QList<tvx::net::XmlNode> nodes;
//   if (doc && doc->select("/app:categories/atom:category", {{"app", kAppNs}, {"atom", kAtomNs}}, &nodes, &error))
//     for (const auto& n : nodes) n.attribute("term");

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace tvx::net {

inline constexpr qsizetype kMaxXmlDocumentBytes = 1024 * 1024;

struct XmlNamespace {
  QByteArray prefix;
  QByteArray uri;
};

// A node of a parsed document; valid while its document lives.
class XmlNode {
 public:
  XmlNode() = default;
  bool isNull() const { return node_ == nullptr; }
  // The attribute's value, or nothing when the node has no such attribute.
  std::optional<QString> attribute(const char* name) const;
  // The text content of the node's first child, or nothing when the node has no child.
  std::optional<QString> firstChildText() const;
  // The text content of the node and its descendants.
  QString text() const;

 private:
  friend class XmlDocument;
  explicit XmlNode(void* node) : node_(node) {}
  void* node_ = nullptr;
};

class XmlDocument {
 public:
  ~XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // The parsed document, or nullptr with `error` for an empty, over-long or malformed text.
  static std::unique_ptr<XmlDocument> parse(const QByteArray& data, QString* error = nullptr);

  // The nodes the expression selects, in document order, with the prefixes bound. False with
  // `error` when the context cannot be set up, the expression does not evaluate or does not
  // select nodes.
  bool select(const QByteArray& xpath, const QList<XmlNamespace>& namespaces, QList<XmlNode>* nodes,
              QString* error = nullptr) const;

 private:
  explicit XmlDocument(void* doc) : doc_(doc) {}
  void* doc_;
};

// The text as XML character data: "&", "<" and ">" escaped, and the quotes too, so that the
// result serves in attribute values as well. Control characters XML cannot hold are dropped.
QString escapedXmlText(const QString& text);

}  // namespace tvx::net
