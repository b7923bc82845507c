// The keyed-archive forms of a message row's BLOB columns (addresses, Message-ID lists, attachment
// lists, meeting and info dictionaries) and their decoding for the detail loads.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QStringList>
#include <QVariant>

#include <optional>

#include "model/ModelServices.h"

namespace skylark {

// Registers the archived classes the message rows hold (addresses, attachments, folder entries).
void RegisterStoreArchiving();

// An absent value is archived too, as an archive of nothing, so NOT NULL columns never stay empty.
// The five forms below are written straight into one buffer, byte for byte what the general coder
// makes (its own forms, the *WithCoder ones, write what the direct writer hands over, and tests).
QByteArray ArchiveNothing();
QByteArray ArchiveAddress(const AddressPtr& address);
QByteArray ArchiveAddresses(const std::optional<QList<AddressPtr>>& addresses);
QByteArray ArchiveStrings(const std::optional<QStringList>& strings);
QByteArray ArchiveAttachments(const QList<AttachmentPtr>& attachments);
QByteArray ArchiveNothingWithCoder();
QByteArray ArchiveAddressWithCoder(const AddressPtr& address);
QByteArray ArchiveAddressesWithCoder(const std::optional<QList<AddressPtr>>& addresses);
QByteArray ArchiveStringsWithCoder(const std::optional<QStringList>& strings);
QByteArray ArchiveAttachmentsWithCoder(const QList<AttachmentPtr>& attachments);
// Maps, lists, strings, numbers, data and dates.
QByteArray ArchiveVariant(const QVariant& value);
// An ordered list of row ids (SubjectThread.rowidPresent), written straight too.
QByteArray ArchiveRowids(const QList<qint64>& rowids);
QByteArray ArchiveRowidsWithCoder(const QList<qint64>& rowids);

// Decoding: nothing for empty bytes, for bytes that are not an archive, or for a root of another
// kind. Elements of the wrong kind are skipped.
std::optional<QList<AddressPtr>> UnarchiveAddresses(QByteArrayView bytes);
std::optional<QStringList> UnarchiveStrings(QByteArrayView bytes);
std::optional<QList<AttachmentPtr>> UnarchiveAttachments(QByteArrayView bytes);
std::optional<QVariant> UnarchiveVariant(QByteArrayView bytes);
std::optional<QList<qint64>> UnarchiveRowids(QByteArrayView bytes);

}  // namespace skylark
