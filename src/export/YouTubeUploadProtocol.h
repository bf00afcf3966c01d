#pragma once
// The video site's side of the upload, without widgets: the service addresses, the login form
// and its reply, the category document, the Atom entry and the multipart body around the movie,
// the upload and verification replies, and the form's validation. The upload client
// (YouTubeUploader) drives these; the fuzz target feeds the reply readers.

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <optional>

namespace tvx::youtube {

// Namespaces of the replies and the entry.
inline constexpr const char* kAtomNamespace = "http://www.w3.org/2005/Atom";
inline constexpr const char* kAppNamespace = "http://www.w3.org/2007/app";
inline constexpr const char* kMediaNamespace = "http://search.yahoo.com/mrss/";

// Defaults keys (plain stored values; the build's settings answer when none is stored).
inline constexpr const char* kLoginUrlKey = "youTubeLoginURL";
inline constexpr const char* kApiUrlKey = "youTubeAPIURL";
inline constexpr const char* kUploadUrlKey = "youTubeUploadURL";
inline constexpr const char* kSchemaNamespaceKey = "youTubeSchemaNamespace";
inline constexpr const char* kDeveloperKeyKey = "youTubeDeveloperKey";
// Read and written as "values." key paths of the shared defaults controller.
inline constexpr const char* kRememberLoginKey = "youTubeRememberLogin";
inline constexpr const char* kLastLoginKey = "youTubeLastLogin";
inline constexpr const char* kStorePasswordKey = "youTubeStorePassword";
// The keychain item's service name.
inline constexpr const char* kKeychainService = "YouTube";

struct ServiceAddresses {
  QUrl login;   // base of "/accounts/ClientLogin"
  QUrl api;     // base of "/schemas/2007/categories.cat"; the host verification links must name
  QUrl upload;  // base of "/feeds/api/users/default/uploads"
  QByteArray schemaNamespace;  // the site's 2007 schema namespace

  QUrl loginUrl() const;
  QUrl categoriesUrl() const;
  QUrl uploadUrl() const;
};
// The addresses from the standard user defaults over the build's settings.
ServiceAddresses serviceAddresses();
// The developer key from the defaults over the build's setting (empty when neither has one).
QString developerKey();

// ---- login
// "Email=…&Passwd=…&service=youtube&source=QuorvelSoftware-TVLX-2", each value form-encoded.
QByteArray loginBody(const QString& user, const QString& password);
// application/x-www-form-urlencoded: unreserved characters stay, space and every other byte
// of the UTF-8 text are percent-encoded.
QByteArray formEncoded(const QString& value);
// The reply's "key=value" lines split at the first "=" (later lines win); others are skipped.
QHash<QString, QString> parseLoginReply(const QString& reply);

// ---- categories
struct Category {
  QString term;
  QString label;
};
// The assignable categories in document order; nothing with `error` when the reply is not XML
// or the expression does not evaluate.
std::optional<QList<Category>> parseCategories(const QByteArray& reply, const QByteArray& schemaNamespace,
                                               QString* error = nullptr);

// ---- upload
// Keys of the access dictionary and their start values.
QVariantMap startAccessDictionary();
// The seven yt:accessControl elements of the entry.
QString accessControlString(const QVariantMap& access);
struct EntryFields {
  QString categoryTerm;
  QString title;
  QString tags;
  QVariantMap access;
};
// The XML declaration and the Atom entry.
QString atomEntry(const EntryFields& fields, const ServiceAddresses& addresses);
// What comes before and after the movie's bytes in the multipart body.
QByteArray bodyPrefix(const QString& boundary, const QString& entry);
QByteArray bodySuffix(const QString& boundary);

struct UploadReply {
  QString selfHref;   // the entry's "self" link (verification), empty when none
  QString playerUrl;  // the video's player page, empty when none
  QStringList trace;  // the "rel is …" lines, in order
};
std::optional<UploadReply> parseUploadReply(const QByteArray& reply, const QByteArray& schemaNamespace,
                                            QString* error = nullptr);
// A verification address is used only when it is https on the API's host (and port): the
// token goes nowhere else.
bool isAcceptableVerificationUrl(const QUrl& url, const ServiceAddresses& addresses);

struct VerificationReply {
  bool accepted = true;
  QString stateName;     // the last state's "name"
  QString failureReason; // the text of the last failed state, empty when none had one
};
std::optional<VerificationReply> parseVerificationReply(const QByteArray& reply, const QByteArray& schemaNamespace,
                                                        QString* error = nullptr);

// ---- the form
struct FormCheck {
  bool rightsAgreed;
  bool titleLongEnough;
  bool tagsLongEnough;
  bool canUpload() const { return rightsAgreed && titleLongEnough && tagsLongEnough; }
};
FormCheck checkForm(bool rightsAgreed, const QString& title, const QString& tags);
// The upload size of the size menu's index; a zero size (logged) for an unknown index.
QSizeF maxExportSizeForIndex(int index);

}  // namespace tvx::youtube
