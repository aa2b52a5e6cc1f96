// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Limits and names of the DDE layer, kept in one place.

#include <QtGlobal>

namespace dde {

// Wire protocol.
// Bytes of a line before its line end (LF or CR LF), and before its data where it has some.
inline constexpr qsizetype kMaxHeaderLength = 1024;
inline constexpr qsizetype kMaxDataLength = 64 * 1024;
inline constexpr qsizetype kMaxNameLength = 255; // bytes of UTF-8
inline constexpr int kMaxLengthDigits = 10;
inline constexpr char kWildcardName[] = "*";
// The text of a FAILED or ERROR reply, in bytes of UTF-8: a port's error travels whole.
inline constexpr qsizetype kMaxReplyTextLength = 64 * 1024;
inline constexpr qsizetype kMaxReplyLineLength = kMaxReplyTextLength + 16; // with its word

// Server side.
inline constexpr int kMaxPeers = 64;                   // per instance
inline constexpr qint64 kMaxPendingWrite = 256 * 1024; // a peer that stops reading is dropped
inline constexpr qsizetype kPeerReadChunk = 16 * 1024; // read from a peer at a time
// Requests of one peer served in one turn of the event loop; the rest wait for the next turn,
// so a peer that floods the socket delays neither other peers nor the window.
inline constexpr int kRequestsPerTurn = 8;
inline constexpr int kListenBacklog = 128; // room for a burst of clients
inline constexpr int kAcceptsPerWakeup = 16;
// While a conversation is open, new connections and the requests of peers outside it are
// served at this rate at most (after a burst), so clients refused in a loop cannot starve it.
inline constexpr int kNewcomersPerSecond = 2000;
inline constexpr int kNewcomerBurst = 64;
inline constexpr int kNewcomerRetryMs = 1;
inline constexpr int kAcceptRetryMs = 250;

// Client side.
inline constexpr int kClientTimeoutMs = 5000;

// Socket directory and file names.
inline constexpr char kRuntimeSubdir[] = "dde";
inline constexpr char kUserRuntimeRoot[] = "/run/user"; // holds /run/user/<uid>
inline constexpr char kFallbackDirPrefix[] = "/tmp/dde-";
inline constexpr unsigned kDirMode = 0700;
inline constexpr unsigned kSocketMode = 0600;
inline constexpr char kUnfinishedSuffix[] = ".new"; // a socket not yet listening

} // namespace dde
