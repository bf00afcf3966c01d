/*
 * Builds the requests and reads the replies of the video upload as plain values, without touching
 * a widget or the network. Addresses and keys come from the user defaults, with the build's
 * settings behind them. The login exchange is plain text, while the category, upload and
 * verification replies are XML queried by path expressions. The schema namespace from
 * serviceAddresses has to be passed to those readers, because the yt prefix is bound to it at run
 * time. A reader returns nothing when parsing or the query fails; a query that matches nothing
 * gives a result with its starting values.
 */
#include "export/YouTubeUploadProtocol.h"

#include <QHash>

#include "UploadSettings.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/Xml.h"

namespace tvx::youtube {

namespace {

QUrl joined(const QUrl& base, const QString& path) {
  QUrl url = base;
  QString p = url.path();
  while (p.endsWith(QLatin1Char('/'))) p.chop(1);
  url.setPath(p + path);
  return url;
}

QString setting(const char* key, const char* fallback) {
  const QString stored = UserDefaults::standardUserDefaults().stringForKey(QString::fromLatin1(key));
  // An empty stored value counts as none, so a default cannot blank out a build setting.
  return stored.isEmpty() ? QString::fromUtf8(fallback) : stored;
}

// Prefixes are case-sensitive, so "atom" and "Atom" are separate entries for one namespace; the
// category expression uses the capital form. A name not listed here is dropped without an error,
// so a new prefix in an expression needs a branch here as well.
QList<net::XmlNamespace> prefixes(std::initializer_list<const char*> names, const QByteArray& schema) {
  QList<net::XmlNamespace> list;
  for (const char* name : names) {
    const QByteArray prefix(name);
    if (prefix == "atom" || prefix == "Atom") list.append({prefix, kAtomNamespace});
    else if (prefix == "app") list.append({prefix, kAppNamespace});
    else if (prefix == "media") list.append({prefix, kMediaNamespace});
    else if (prefix == "yt") list.append({prefix, schema});
  }
  return list;
}

// The choice is the index of a menu. Anything but 0 and 1 denies, including the -1 of a menu with
// no selection.
const char* permissionOfChoice(int choice) {
  switch (choice) {
    case 0: return "allowed";
    case 1: return "moderated";
    default: return "denied";
  }
}

const char* permissionOfFlag(bool on) { return on ? "allowed" : "denied"; }

}  // namespace

QUrl ServiceAddresses::loginUrl() const { return joined(login, QStringLiteral("/accounts/ClientLogin")); }
QUrl ServiceAddresses::categoriesUrl() const { return joined(api, QStringLiteral("/schemas/2007/categories.cat")); }
QUrl ServiceAddresses::uploadUrl() const { return joined(upload, QStringLiteral("/feeds/api/users/default/uploads")); }

ServiceAddresses serviceAddresses() {
  ServiceAddresses a;
  a.login = QUrl(setting(kLoginUrlKey, TAVOLUX_UPLOAD_LOGIN_URL));
  a.api = QUrl(setting(kApiUrlKey, TAVOLUX_UPLOAD_API_URL));
  a.upload = QUrl(setting(kUploadUrlKey, TAVOLUX_UPLOAD_UPLOAD_URL));
  QString schema = setting(kSchemaNamespaceKey, TAVOLUX_UPLOAD_SCHEMA_NAMESPACE);
  if (schema.isEmpty()) schema = joined(a.api, QStringLiteral("/schemas/2007")).toString();
  a.schemaNamespace = schema.toUtf8();
  return a;
}

QString developerKey() { return setting(kDeveloperKeyKey, TAVOLUX_UPLOAD_DEVELOPER_KEY); }

QByteArray formEncoded(const QString& value) {
  // Unreserved characters of RFC 3986 stay; everything else (space included) is %XX of its
  // UTF-8 bytes, which every form decoder reads back unchanged.
  return value.toUtf8().toPercentEncoding();
}

QByteArray loginBody(const QString& user, const QString& password) {
  // Both values are encoded because a raw "&" or "=" in a password would split the field; they go
  // out as %26 and %3D.
  return "Email=" + formEncoded(user) + "&Passwd=" + formEncoded(password) +
         "&service=youtube&source=QuorvelSoftware-TVLX-2";
}

QHash<QString, QString> parseLoginReply(const QString& reply) {
  QHash<QString, QString> values;
  for (const QString& line : reply.split(QLatin1Char('\n'))) {
    // Only the first "=" separates, so a token may contain more of them: "Auth=ab=c" gives the key
    // "Auth" and the value "ab=c".
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) continue;
    QString value = line.mid(eq + 1);
    // Splitting at the line feed leaves the carriage return of a CRLF line end on the value, where
    // it would become part of the token.
    if (value.endsWith(QLatin1Char('\r'))) value.chop(1);
    values.insert(line.left(eq), value);
  }
  return values;
}

std::optional<QList<Category>> parseCategories(const QByteArray& reply, const QByteArray& schemaNamespace,
                                               QString* error) {
  auto doc = net::XmlDocument::parse(reply, error);
  if (!doc) return std::nullopt;
  QList<net::XmlNode> nodes;
  // The final "/.." climbs from the yt:assignable marker back to its category, so categories
  // without the marker are left out.
  if (!doc->select("/app:categories/Atom:category/yt:assignable/..", prefixes({"app", "Atom", "yt"}, schemaNamespace),
                   &nodes, error))
    return std::nullopt;
  QList<Category> categories;
  // A missing attribute becomes an empty string instead of dropping the category.
  for (const net::XmlNode& node : nodes)
    categories.append({node.attribute("term").value_or(QString()), node.attribute("label").value_or(QString())});
  return categories;
}

// Check boxes hold booleans and the two menus hold indexes, where 0 means allowed. The keys must
// match those read below and those the uploader binds its controls to.
QVariantMap startAccessDictionary() {
  return {{QStringLiteral("accessPrivate"), false},        {QStringLiteral("accessAllowRating"), true},
          {QStringLiteral("accessAllowComment"), 0},       {QStringLiteral("accessAllowCommentVote"), true},
          {QStringLiteral("accessAllowVideoRespond"), 0},  {QStringLiteral("accessAllowList"), true},
          {QStringLiteral("accessAllowEmbedding"), true},  {QStringLiteral("accessAllowSyndication"), true}};
}

// A key missing from the dictionary converts to false or 0, so a missing flag reads as denied but
// a missing choice reads as allowed.
QString accessControlString(const QVariantMap& access) {
  auto flag = [&](const char* key) { return permissionOfFlag(access.value(QString::fromLatin1(key)).toBool()); };
  auto choice = [&](const char* key) { return permissionOfChoice(access.value(QString::fromLatin1(key)).toInt()); };
  const QList<QPair<const char*, const char*>> elements = {
      {"comment", choice("accessAllowComment")},   {"commentVote", flag("accessAllowCommentVote")},
      {"videoRespond", choice("accessAllowVideoRespond")}, {"rate", flag("accessAllowRating")},
      {"list", flag("accessAllowList")},           {"embed", flag("accessAllowEmbedding")},
      {"syndicate", flag("accessAllowSyndication")}};
  QString out;
  for (const auto& [action, permission] : elements)
    out += QStringLiteral("<yt:accessControl action='%1' permission='%2'/>")
               .arg(QLatin1String(action), QLatin1String(permission));
  return out;
}

QString atomEntry(const EntryFields& fields, const ServiceAddresses& addresses) {
  const bool isPrivate = fields.access.value(QStringLiteral("accessPrivate")).toBool();
  QString entry = QStringLiteral("<?xml version=\"1.0\"?>\n<entry xmlns=\"%1\" xmlns:media=\"%2\" xmlns:yt=\"%3\">")
                      .arg(QLatin1String(kAtomNamespace), QLatin1String(kMediaNamespace),
                           net::escapedXmlText(QString::fromUtf8(addresses.schemaNamespace)));
  // Both values go into one arg call. With chained calls, a percent sequence such as "%20" in the
  // address could be taken for a placeholder.
  entry += QStringLiteral("<media:group><media:category scheme=\"%1\">%2</media:category>")
               .arg(net::escapedXmlText(addresses.categoriesUrl().toString()), net::escapedXmlText(fields.categoryTerm));
  entry += QStringLiteral("<media:title>%1</media:title>").arg(net::escapedXmlText(fields.title));
  entry += QStringLiteral("<media:keywords>%1</media:keywords>").arg(net::escapedXmlText(fields.tags));
  if (isPrivate) entry += QStringLiteral("<yt:private/>");
  entry += QStringLiteral("</media:group>");
  // The access elements are children of the entry, so they follow the closed media group, whereas
  // yt:private sits inside it. A private entry carries no access elements at all.
  if (!isPrivate) entry += accessControlString(fields.access);
  entry += QStringLiteral("</entry>");
  return entry;
}

// The blank line ends the headers of each part, so the movie's bytes must follow this text
// directly. The boundary has to be the one named in the request's Content-Type header.
QByteArray bodyPrefix(const QString& boundary, const QString& entry) {
  return "--" + boundary.toUtf8() + "\nContent-Type: application/atom+xml; charset=UTF-8\n\n" + entry.toUtf8() +
         "\n--" + boundary.toUtf8() + "\nContent-Type: video/mp4\nContent-Transfer-Encoding: binary\n\n";
}

// The leading line break separates the delimiter from the movie's last byte, and the trailing "--"
// marks the end of the whole body.
QByteArray bodySuffix(const QString& boundary) { return "\n--" + boundary.toUtf8() + "--"; }

std::optional<UploadReply> parseUploadReply(const QByteArray& reply, const QByteArray& schemaNamespace, QString* error) {
  auto doc = net::XmlDocument::parse(reply, error);
  if (!doc) return std::nullopt;
  const auto ns = prefixes({"atom", "app", "media", "yt"}, schemaNamespace);
  UploadReply result;
  QList<net::XmlNode> links;
  if (!doc->select("//atom:link[@rel='self']", ns, &links, error)) return std::nullopt;
  // When there are several self links the last one wins. One without an href leaves an empty
  // string, which isAcceptableVerificationUrl refuses.
  for (const net::XmlNode& link : links) {
    const std::optional<QString> rel = link.attribute("rel");
    result.trace << (rel ? QStringLiteral("rel is '%1'").arg(*rel) : QStringLiteral("rel is NULL"));
    if (rel == QStringLiteral("self")) result.selfHref = link.attribute("href").value_or(QString());
  }
  QList<net::XmlNode> players;
  if (!doc->select("//media:group/media:player", ns, &players, error)) return std::nullopt;
  for (const net::XmlNode& player : players) result.playerUrl = player.attribute("url").value_or(QString());
  return result;
}

bool isAcceptableVerificationUrl(const QUrl& url, const ServiceAddresses& addresses) {
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
         url.host().compare(addresses.api.host(), Qt::CaseInsensitive) == 0 &&
         url.port(443) == addresses.api.port(443) && url.userInfo().isEmpty();
}

std::optional<VerificationReply> parseVerificationReply(const QByteArray& reply, const QByteArray& schemaNamespace,
                                                        QString* error) {
  auto doc = net::XmlDocument::parse(reply, error);
  if (!doc) return std::nullopt;
  QList<net::XmlNode> states;
  if (!doc->select("//app:control/yt:state", prefixes({"app", "media", "yt"}, schemaNamespace), &states, error))
    return std::nullopt;
  VerificationReply result;
  // The reply counts as accepted until a state other than "processing" appears, and a state
  // without a name is such a state. Once cleared, accepted stays false, while stateName follows
  // the last state read.
  for (const net::XmlNode& state : states) {
    const QString name = state.attribute("name").value_or(QString());
    result.stateName = name;
    if (name != QLatin1String("processing")) {
      result.accepted = false;
      if (auto text = state.firstChildText()) result.failureReason = *text;
    }
  }
  return result;
}

FormCheck checkForm(bool rightsAgreed, const QString& title, const QString& tags) {
  // Sizes are counted in UTF-16 units and nothing is trimmed: "ab" has 2 and fails, "abc" has 3
  // and passes, and so do three spaces.
  return {rightsAgreed, title.size() > 2, tags.size() > 2};
}

// The cases depend on the order of the menu's entries, so the two must change together. The
// uploader passes -1 when it has no menu, which ends in the default case.
QSizeF maxExportSizeForIndex(int index) {
  switch (index) {
    case 0: return {1920, 1080};
    case 1: return {1280, 720};
    case 2: return {640, 480};
    case 3: return {480, 360};
    default:
      logLine(QStringLiteral("unknown export size"));
      return {0, 0};
  }
}

}  // namespace tvx::youtube
