#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace download_dialog {

// "下载文件" over `page`: the file's name and size and the folder it goes to, which "更改" replaces with
// one the user picks. The folder shown when "立即下载" is pressed; nullopt for "取消", Escape, a tap beside
// the dialog, or the page going away.
QCoro::Task<std::optional<QString>> ask(QWidget *page, QString fileName, QString folder, qint64 fileSize);

// The object names tests find the dialog's parts by.
inline constexpr auto kCardName = "downloadDialog";
inline constexpr auto kFolderName = "downloadFolder";

} // namespace download_dialog
