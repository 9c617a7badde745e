#pragma once

#include "core/fallible.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

// How a downloaded installer is named and when it counts as fully on disk. Percent-decoding here is
// strict: "%zz", a truncated "%4" or bytes that are not UTF-8 are failures, never guessed at.
namespace file_naming {

// The last path segment of the URL, percent-decoded; "" when the path has none or ends in "/".
// Query and fragment play no part. An empty or blank URL, a URL that does not parse or a bad percent
// sequence in the path is a failure with its error text.
Fallible<QString> lastPathSegment(const QString &url);

// The last percent-decoded path segment of the URL when it contains "."; "" otherwise.
// Query and fragment play no part. Fails as lastPathSegment does.
Fallible<QString> nameFromUrl(const QString &url);

// From a raw Content-Disposition value ("" when absent): the text after "filename*=UTF-8''" up to the next
// ";" or the end; failing that, the text between "filename=\"" and the next double quote (no closing quote:
// no name); failing that, the bare value after "filename=" up to the next ";" (trimmed, single quotes around
// it dropped). Percent-decoded; "" when no form is there; a bad percent sequence is a failure.
Fallible<QString> nameFromContentDisposition(const QString &header);

// The name as a plain file name: only the part after the last "/" or "\". Everything that cannot be
// written as one safe Windows file name (a device name, a forbidden or control character, a mark that
// reorders the text, over 255 UTF-16 code units) becomes "".
QString plainName(const QString &name);

// A file of `fileSize` bytes is complete only when the Content-Length header text (ASCII digits, blanks
// around allowed) equals it; no header (nullopt) means not complete. Any other header is a failure.
Fallible<bool> matchesContentLength(qint64 fileSize, const std::optional<QByteArray> &contentLength);

} // namespace file_naming
