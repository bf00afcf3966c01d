#pragma once
// Rebuilding a movie whose writer died (MovieWriter with a journal): the journal beside it is
// replayed into a writer over the existing file, the samples whose bytes never reached the
// file are left out, the recovery tails and metadata parts are added, and the movie atom is
// written after the samples as a normal close would have. The journal is removed afterwards.
//
// A journal is in use while its writer holds its lock (a recording going on): it is left alone.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace tvx {

struct MovieRecoveryResult {
  enum class Outcome {
    Rebuilt,          // the movie now plays, with what the journal recorded
    AlreadyComplete,  // the movie had been closed (the writer died before removing its journal)
    InUse,            // a writer holds the journal: nothing touched
    Discarded,        // no sample had been written: the movie and the journal are removed
    Failed,           // neither could be read or written: both are left as they are
  };
  Outcome outcome = Outcome::Failed;
  QString moviePath;
  double seconds = 0;  // the rebuilt movie's duration
  QString error;
};

// The value of the metadata item `key` made from the parts a writer added for it
// (MovieTrackWriter::addRecoveryMetadataPart); none leaves the item out.
using MetadataPartsMerger =
    std::function<std::optional<QByteArray>(const QByteArray& key, const std::vector<QByteArray>& parts)>;

class MovieRecovery {
 public:
  // The journal's movie file name for a journal's name ("" when `journalName` is none).
  static QString movieNameForJournal(const QString& journalName);
  // The names of the journals directly in `folder`.
  static QStringList journalsInFolder(const QString& folder);
  // Rebuilds the movie of one journal of `folder`.
  static MovieRecoveryResult recover(const QString& folder, const QString& journalName,
                                     const MetadataPartsMerger& merger);
};

}  // namespace tvx
