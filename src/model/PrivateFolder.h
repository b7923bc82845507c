// Folders and files for parts that no store owns (an opened message file, a decrypted message):
// a fresh folder of random name, readable by the user only, and files created exclusively in it.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace skylark {

class LightModel;

// A new folder "<parent>/skylark-<random>" made with mode 0700 (never one that already exists);
// empty when it cannot be made.
QString CreatePrivateFolder(const QString& parent);

// Removes a folder CreatePrivateFolder made, with everything in it, never following a link; false
// for anything else (a link, a file, a folder of another name) or when something stays.
bool RemovePrivateFolder(const QString& folder);
// The same on the background queue, for the main thread; a folder that stays is logged.
void RemovePrivateFolderSoon(const QString& folder);

// The private folder of a message read from a file, removed soon (its window closed, or none
// could open); nothing for any other message.
void RemovePartsFolderOf(const std::shared_ptr<LightModel>& message);

// Writes `data` to a new file at `path` (mode 0600), never replacing what is there and never
// following a link; false when anything exists at the path or the write fails (then nothing
// stays behind).
bool WriteNewFile(const QString& path, const QByteArray& data);

}  // namespace skylark
