/*
 * Resolves a file name against the folder the locator reports, then reads or writes the whole file
 * as UTF-8 text. Both operations begin with pathOf, and the first step that fails ends the call
 * with its error text. No path or handle is kept between calls, so they can come in any order.
 */
#include "core/state/local_state_files.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

LocalStateFiles::LocalStateFiles(FolderLocator documentsFolder) : _documentsFolder(std::move(documentsFolder)) {}

Fallible<QString> LocalStateFiles::pathOf(const QString &fileName) const
{
    const Fallible<QString> folder = _documentsFolder();
    if (!folder.ok())
        return folder;
    return Fallible<QString>::success(QDir::toNativeSeparators(QDir(folder.value()).filePath(fileName)));
}

Fallible<std::optional<QString>> LocalStateFiles::read(const QString &fileName) const
{
    using Result = Fallible<std::optional<QString>>;
    const Fallible<QString> path = pathOf(fileName);
    if (!path.ok())
        return Result::failure(path.error());
    QFile file(path.value());
    if (!file.exists())
        return Result::success(std::nullopt);
    if (!file.open(QIODevice::ReadOnly))
        return Result::failure(file.errorString());
    const QByteArray bytes = file.readAll();
    // readAll gives back whatever it got before an error, so only this check tells a partial read
    // from a complete one.
    if (file.error() != QFileDevice::NoError)
        return Result::failure(file.errorString());

    // QString::fromUtf8 would quietly put replacement characters in place of bad bytes; the
    // decoder reports them.
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return Result::failure(QStringLiteral("%1 is not valid UTF-8 text").arg(path.value()));
    return Result::success(std::move(text));
}

Fallible<bool> LocalStateFiles::write(const QString &fileName, const QString &text) const
{
    const Fallible<QString> path = pathOf(fileName);
    if (!path.ok())
        return Fallible<bool>::failure(path.error());
    QSaveFile file(path.value());
    if (!file.open(QIODevice::WriteOnly))
        return Fallible<bool>::failure(file.errorString());
    const QByteArray bytes = text.toUtf8();
    // A short write skips commit, and QSaveFile then drops its temporary file and leaves the old
    // content in place.
    if (file.write(bytes) != bytes.size() || !file.commit())
        return Fallible<bool>::failure(file.errorString());
    return Fallible<bool>::success(true);
}
