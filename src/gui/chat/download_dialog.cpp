/*
 * Builds the download dialog as a card on a modal overlay, then suspends until that overlay is
 * destroyed and returns the chosen folder. The button handlers and the coroutine share two values:
 * `shown`, the folder currently on display, and `answer`, which stays empty until the start button
 * copies `shown` into it. Each way out ends with the overlay going away, so the coroutine has a
 * single place to resume and tells the outcomes apart by `answer` alone.
 */
#include "gui/chat/download_dialog.h"

#include "core/async/wakeup.h"
#include "core/chat/download_probe.h"
#include "gui/theme.h"
#include "gui/widgets/accessibility.h"
#include "gui/widgets/filled_button.h"
#include "gui/widgets/modal_overlay.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace download_dialog {

namespace {

constexpr int kWidth = 380;
// DialogCard draws its shadow inside its own rectangle.
constexpr int kShadowX = 6;
const QColor kBlue(0x1A73E8);

QLabel *plainLabel(const QString &text, int pixelSize, QFont::Weight weight, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    theme::setText(label, pixelSize, weight, colour);
    return label;
}

// Zero and negative sizes both count as unknown.
QString sizeText(qint64 fileSize)
{
    return fileSize < 1 ? QStringLiteral("未知大小") : download_probe::formatFileSize(fileSize);
}

} // namespace

// `page` and the widgets are used only before the coroutine suspends. Once it resumes they may be
// gone, so only `answer` is read from then on.
QCoro::Task<std::optional<QString>> ask(QWidget *page, QString fileName, QString folder, qint64 fileSize)
{
    // Shared, because the handlers die with the dialog while the coroutine still has to read the
    // value afterwards; its own reference keeps it alive.
    auto answer = std::make_shared<std::optional<QString>>();
    // Holds the full path with the platform's separators, and that is also the form returned when
    // the user never changes the folder.
    auto shown = std::make_shared<QString>(QDir::toNativeSeparators(folder));

    auto *card = new DialogCard;
    card->setObjectName(QLatin1String(kCardName));
    // The shadow is added on both sides, 380 + 2 * 6 = 392, so that the visible card is 380 wide.
    card->setFixedWidth(kWidth + 2 * kShadowX);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(kShadowX + 20, 22, kShadowX + 20, 26);
    column->setSpacing(14);

    auto *title = new QHBoxLayout;
    auto *tile = theme::iconLabel(theme::icon::kDownload, 22, kBlue, card);
    tile->setFixedSize(40, 40);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(QStringLiteral("background: #E8F0FE; border-radius: 10px;"));
    title->addWidget(tile);
    title->addWidget(plainLabel(QStringLiteral("下载文件"), 18, QFont::Bold, QColor(0x333333), card), 1);
    column->addLayout(title);

    auto *fileBox = new QFrame(card);
    fileBox->setObjectName(QStringLiteral("fileBox"));
    // The #fileBox selector keeps the border to this frame. QLabel is itself a QFrame, so a rule
    // for the type would draw a box round the labels inside as well.
    fileBox->setStyleSheet(QStringLiteral("#fileBox { background: #F8F9FA; border: 1px solid #EEEEEE; border-radius: 8px; }"));
    auto *fileRow = new QHBoxLayout(fileBox);
    fileRow->setContentsMargins(12, 10, 12, 10);
    fileRow->addWidget(theme::iconLabel(theme::icon::kInsertDriveFile, 28, QColor(0x5F6368), fileBox), 0, Qt::AlignTop);
    auto *fileText = new QVBoxLayout;
    QLabel *name = plainLabel(fileName, 14, QFont::Medium, QColor(0x333333), fileBox);
    name->setObjectName(QStringLiteral("downloadFileName"));
    name->setWordWrap(true);
    // Room for two lines and no more; with a line spacing of 18 that is 38 pixels. The font has to
    // be set by now, as the limit is measured from it.
    name->setMaximumHeight(2 * name->fontMetrics().lineSpacing() + 2);
    fileText->addWidget(name);
    QLabel *size = plainLabel(QStringLiteral("文件大小：") + sizeText(fileSize), 12, QFont::Normal, QColor(0x888888), fileBox);
    size->setObjectName(QStringLiteral("downloadFileSize"));
    fileText->addWidget(size);
    fileRow->addLayout(fileText, 1);
    column->addWidget(fileBox);

    column->addWidget(plainLabel(QStringLiteral("下载位置"), 14, QFont::Bold, QColor(0x333333), card));
    auto *folderBox = new QFrame(card);
    folderBox->setObjectName(QStringLiteral("folderBox"));
    folderBox->setStyleSheet(QStringLiteral("#folderBox { background: white; border: 1px solid #DDDDDD; border-radius: 6px; }"));
    auto *folderRow = new QHBoxLayout(folderBox);
    folderRow->setContentsMargins(10, 6, 6, 6);
    folderRow->addWidget(theme::iconLabel(theme::icon::kFolderOpen, 18, kBlue, folderBox));
    QLabel *path = plainLabel(QString(), 13, QFont::Normal, QColor(0x444444), folderBox);
    path->setObjectName(QLatin1String(kFolderName));
    // Ignores the text's own width, so a long path cannot push the "更改" button aside.
    path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Shortens in the middle, which leaves both the start of the path and its last folder
    // readable. Tooltip and accessible name carry the full path, and `shown` itself is never
    // shortened.
    const auto showFolder = [path, shown] {
        path->setText(path->fontMetrics().elidedText(*shown, Qt::ElideMiddle, 240));
        path->setToolTip(*shown);
        path->setAccessibleName(*shown);
    };
    showFolder();
    folderRow->addWidget(path, 1);
    auto *change = new QPushButton(QStringLiteral("更改"), folderBox);
    change->setAccessibleName(QStringLiteral("更改"));
    change->setCursor(Qt::PointingHandCursor);
    change->setStyleSheet(QStringLiteral("QPushButton { color: #1A73E8; background: #E8F0FE; border: none; border-radius: 4px; padding: 4px 10px; }"));
    accessibility::pressOnEnter(change);
    accessibility::showFocusRing(change, 4);
    folderRow->addWidget(change);
    column->addWidget(folderBox);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("取消"), card);
    cancel->setAccessibleName(QStringLiteral("取消"));
    cancel->setFlat(true);
    cancel->setCursor(Qt::PointingHandCursor);
    cancel->setStyleSheet(QStringLiteral("QPushButton { color: #666666; border: none; padding: 8px 14px; }"));
    auto *start = new FilledButton(QStringLiteral("立即下载"), kBlue, theme::icon::kDownload, card);
    start->setAccessibleName(QStringLiteral("立即下载"));
    start->setRadius(6);
    start->setMinimumSize(120, 38);
    accessibility::pressOnEnter(cancel);
    accessibility::showFocusRing(cancel, 6);
    buttons->addWidget(cancel);
    buttons->addWidget(start);
    column->addLayout(buttons);

    auto *overlay = new ModalOverlay(page, card, 0.4, true);
    QObject::connect(change, &QPushButton::clicked, card, [card, shown, showFolder] {
        // Opens at the folder now on display. An empty result means the user cancelled, and the
        // earlier folder stays.
        const QString picked = QFileDialog::getExistingDirectory(card, QStringLiteral("选择下载目录"), *shown);
        if (picked.isEmpty())
            return;
        *shown = QDir::toNativeSeparators(picked);
        showFolder();
    });
    QObject::connect(cancel, &QPushButton::clicked, overlay, &ModalOverlay::dismiss);
    QObject::connect(start, &QPushButton::clicked, overlay, [overlay, answer, shown] {
        *answer = *shown;
        overlay->dismiss();
    });
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), card);
    // Escape works while the focus is on the card or something inside it, rather than anywhere in
    // the window.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(escape, &QShortcut::activated, overlay, &ModalOverlay::dismiss);

    // Gone rather than dismissed: a page that goes away takes the dialog with it and must not leave this
    // flow waiting for ever.
    co_await wakeWhenDestroyed(overlay);
    // Still nullopt unless the start button was pressed.
    co_return std::optional<QString>(*answer);
}

} // namespace download_dialog
