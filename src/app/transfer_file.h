// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The transfer view's files: the record saved and opened again (a JSON document, described in
// the user guide) and the decoded rows as CSV.

#include "app/transfer_text.h"
#include "device/transfer_record.h"

#include <QByteArray>
#include <QString>

#include <vector>

inline constexpr char kTransferRecordFormat[] = "quorax-transfer-record";
inline constexpr int kTransferRecordVersion = 1;
inline constexpr qint64 kTransferRecordMaxBytes = 32 * 1024 * 1024;

// The record of these transfers as a JSON document, with the microseconds a port write took
// (0: not known) for the ruler of whoever opens it.
QByteArray transferRecordDocument(const std::vector<TransferEntry>& entries, double usPerWrite);
// Reads a document back; "" on success, else what is wrong with it (entries is then empty).
QString readTransferRecord(const QByteArray& document, std::vector<TransferEntry>& entries,
                           double& usPerWrite);

// The decoded rows: a header line, then one line per entry (RFC 4180 quoting, CRLF).
QByteArray transferCsv(const std::vector<TransferEntry>& entries, const StatusFieldTables& fields);

// Writes bytes to path through a safe save; "" on success, else why it failed.
QString writeWholeFile(const QString& path, const QByteArray& bytes);
// Reads a file of at most maxBytes; "" on success, else why it failed.
QString readWholeFile(const QString& path, qint64 maxBytes, QByteArray& bytes);
