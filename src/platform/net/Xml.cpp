/*
 * Turns XML bytes into a libxml2 tree, answers XPath queries on it and escapes text for output.
 * parse() checks the size, reads the bytes and hands the tree to an XmlDocument, which frees it.
 * select() wraps the matching tree nodes in XmlNode values, whose readers copy text out as
 * QString. Both put a silent error handler into libxml2 while they work and take it out before
 * they return.
 */
#include "platform/net/Xml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

namespace tvx::net {

namespace {

void setError(QString* error, const QString& text) {
  if (error) *error = text;
}

QString fromXml(const xmlChar* text) { return QString::fromUtf8(reinterpret_cast<const char*>(text)); }

// libxml2 reports into a global handler unless told otherwise; this one drops the reports (the
// caller gets the error as the answer).
void quietErrors(void*, xmlErrorPtr) {}

}  // namespace

// An attribute that is present but empty gives an empty string, not nothing. XPath can also select
// text and attribute nodes, which carry no attributes, hence the type check.
std::optional<QString> XmlNode::attribute(const char* name) const {
  if (!node_) return std::nullopt;
  auto* node = static_cast<xmlNodePtr>(node_);
  if (node->type != XML_ELEMENT_NODE) return std::nullopt;
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (!value) return std::nullopt;
  QString result = fromXml(value);
  xmlFree(value);
  return result;
}

// Takes the first child whatever its kind: for an element holding the text "one" and then an
// element holding "two" this answers "one", while text() answers "onetwo". White space before a
// first child element counts as a child too.
std::optional<QString> XmlNode::firstChildText() const {
  if (!node_) return std::nullopt;
  auto* node = static_cast<xmlNodePtr>(node_);
  if (node->type != XML_ELEMENT_NODE || !node->children) return std::nullopt;
  xmlChar* content = xmlNodeGetContent(node->children);
  QString result = content ? fromXml(content) : QString();
  if (content) xmlFree(content);
  return result;
}

QString XmlNode::text() const {
  if (!node_) return {};
  xmlChar* content = xmlNodeGetContent(static_cast<xmlNodePtr>(node_));
  QString result = content ? fromXml(content) : QString();
  if (content) xmlFree(content);
  return result;
}

XmlDocument::~XmlDocument() { xmlFreeDoc(static_cast<xmlDocPtr>(doc_)); }

std::unique_ptr<XmlDocument> XmlDocument::parse(const QByteArray& data, QString* error) {
  if (data.isEmpty()) {
    setError(error, QStringLiteral("the document is empty"));
    return nullptr;
  }
  // Checked before the size is narrowed to int for libxml2. Exactly 1048576 bytes still pass,
  // 1048577 do not.
  if (data.size() > kMaxXmlDocumentBytes) {
    setError(error, QStringLiteral("the document is larger than %1 bytes").arg(kMaxXmlDocumentBytes));
    return nullptr;
  }
  xmlParserCtxtPtr context = xmlNewParserCtxt();
  if (!context) {
    setError(error, QStringLiteral("xmlNewParserCtxt failed"));
    return nullptr;
  }
  xmlSetStructuredErrorFunc(nullptr, quietErrors);
  // No XML_PARSE_NOENT (entities stay references), no XML_PARSE_DTDLOAD / DTDATTR / DTDVALID
  // (no DTD is read), XML_PARSE_NONET (nothing is fetched), no XML_PARSE_HUGE (libxml2's limits
  // on depth and entity expansion stay on).
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
  xmlDocPtr doc = xmlCtxtReadMemory(context, data.constData(), int(data.size()), nullptr, nullptr, options);
  // Kept here so that success and failure share the cleanup below. The parser's message belongs to
  // the context and must be copied before that is freed.
  QString why;
  if (!doc) {
    const xmlError* last = xmlCtxtGetLastError(context);
    why = last && last->message ? QString::fromUtf8(last->message).trimmed() : QStringLiteral("not XML");
  } else if (!xmlDocGetRootElement(doc)) {
    why = QStringLiteral("the document has no root element");
    xmlFreeDoc(doc);
    doc = nullptr;
  }
  xmlFreeParserCtxt(context);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  if (!doc) {
    setError(error, why);
    return nullptr;
  }
  // The constructor is private, so std::make_unique cannot reach it. From here the XmlDocument
  // owns the tree.
  return std::unique_ptr<XmlDocument>(new XmlDocument(doc));
}

bool XmlDocument::select(const QByteArray& xpath, const QList<XmlNamespace>& namespaces, QList<XmlNode>* nodes,
                         QString* error) const {
  if (nodes) nodes->clear();
  xmlXPathContextPtr context = xmlXPathNewContext(static_cast<xmlDocPtr>(doc_));
  if (!context) {
    setError(error, QStringLiteral("xmlXPathNewContext failed"));
    return false;
  }
  // Prefixes in the expression are looked up in this list, not in the document's own declarations.
  // An unprefixed element name matches only elements in no namespace, so elements under a default
  // namespace need a prefix here.
  for (const XmlNamespace& ns : namespaces) {
    if (xmlXPathRegisterNs(context, reinterpret_cast<const xmlChar*>(ns.prefix.constData()),
                           reinterpret_cast<const xmlChar*>(ns.uri.constData())) != 0) {
      xmlXPathFreeContext(context);
      setError(error, QStringLiteral("xmlXPathRegisterNs failed for %1").arg(QString::fromUtf8(ns.prefix)));
      return false;
    }
  }
  xmlSetStructuredErrorFunc(nullptr, quietErrors);
  xmlXPathObjectPtr result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.constData()), context);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  bool ok = true;
  if (!result) {
    setError(error, QStringLiteral("the expression %1 did not evaluate").arg(QString::fromUtf8(xpath)));
    ok = false;
  } else if (result->type != XPATH_NODESET) {
    // An expression such as count(//item) evaluates to a number and ends here. A path that matches
    // nothing is still a node set and succeeds with an empty list.
    setError(error, QStringLiteral("the expression %1 selects no nodes").arg(QString::fromUtf8(xpath)));
    ok = false;
  } else if (nodes && result->nodesetval) {
    for (int i = 0; i < result->nodesetval->nodeNr; ++i) nodes->append(XmlNode(result->nodesetval->nodeTab[i]));
  }
  if (result) xmlXPathFreeObject(result);
  xmlXPathFreeContext(context);
  return ok;
}

// Each input character is handled once, so the ampersand of an added entity is not escaped again.
QString escapedXmlText(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    switch (c.unicode()) {
      case '&': out += QLatin1String("&amp;"); break;
      case '<': out += QLatin1String("&lt;"); break;
      case '>': out += QLatin1String("&gt;"); break;
      case '"': out += QLatin1String("&quot;"); break;
      case '\'': out += QLatin1String("&apos;"); break;
      case '\t': case '\n': case '\r': out += c; break;
      // Both halves of a surrogate pair pass this test in order, so characters above 0xFFFF
      // survive.
      default:
        // Characters XML 1.0 cannot carry at all are left out rather than making the
        // document unreadable.
        if (c.unicode() >= 0x20 && c.unicode() != 0xFFFE && c.unicode() != 0xFFFF) out += c;
    }
  }
  return out;
}

}  // namespace tvx::net
