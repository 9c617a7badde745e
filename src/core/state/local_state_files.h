#pragma once

#include "core/fallible.h"

#include <QString>

#include <functional>
#include <optional>

// The one-line text files that the main window keeps in the user's Documents folder between runs.
// The folder is looked up afresh on every access and never created: a user who has none simply
// gets a program that remembers nothing.
class LocalStateFiles
{
public:
    using FolderLocator = std::function<Fallible<QString>()>;

    static inline const QString kSavedPhone = QStringLiteral("saved_phone.txt");
    static inline const QString kCouponShown = QStringLiteral("coupon_shown.txt");
    static inline const QString kCouponUsed = QStringLiteral("coupon_used.txt");
    static inline const QString kDeviceIdCache = QStringLiteral("device_id_cache.txt");
    static inline const QString kDownloadDir = QStringLiteral("download_dir.txt");

    explicit LocalStateFiles(FolderLocator documentsFolder);

    Fallible<QString> pathOf(const QString &fileName) const;

    // The whole content, decoded as UTF-8; std::nullopt when the file does not exist.
    Fallible<std::optional<QString>> read(const QString &fileName) const;

    // Replaces the file's content with `text` in UTF-8, without a trailing line break.
    // Goes through a temporary file so that a crash never leaves half a line behind.
    Fallible<bool> write(const QString &fileName, const QString &text) const;

private:
    FolderLocator _documentsFolder;
};
