#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

// Strict readers for the headers a download depends on. Every number is digits only and must fit in
// qint64; anything else is treated as absent, so no offset arithmetic ever starts from a wrapped value.
namespace download_headers {

struct ContentRange
{
    qint64 first = -1;   // -1 with last: "bytes */N", the form of a 416 answer
    qint64 last = -1;
    qint64 total = -1;   // -1: "/*", the size is not known
};

// "bytes 10-19/100", "bytes 10-19/*" or "bytes */100"; nullopt when malformed, inconsistent
// (last before first, last at or past the total) or a number beyond qint64.
std::optional<ContentRange> parseContentRange(const QByteArray &value);

// A Content-Length value: digits only, surrounding blanks allowed; nullopt otherwise.
std::optional<qint64> parseLength(const QByteArray &value);

// The raw 32-byte SHA-256 a reply announces for the whole file: "Repr-Digest: sha-256=:BASE64:" (a
// structured dictionary, other algorithms skipped) first, else the older "Digest: SHA-256=BASE64".
// Algorithm names compare without case. Empty when neither carries a well-formed SHA-256.
QByteArray announcedSha256(const QByteArray &reprDigest, const QByteArray &digest);

// start + length, or nullopt when that would not fit in qint64 (or either is negative).
std::optional<qint64> checkedSum(qint64 start, qint64 length);

} // namespace download_headers
