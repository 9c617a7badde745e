#include "gui/widgets/icon_button.h"

#include "gui/theme.h"
#include "gui/widgets/accessibility.h"

#include <QToolButton>

QToolButton *iconButton(QChar glyph, const QString &name, int glyphSize, int size, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(glyph);
    button->setFont(theme::iconFont(glyphSize));
    button->setAccessibleName(name);
    button->setToolTip(name);
    button->setFixedSize(size, size);
    button->setCursor(Qt::PointingHandCursor);
    accessibility::pressOnEnter(button);
    // Styled by their owners (white on the title bar, grey on the input bar), they draw no focus of their own.
    accessibility::showFocusRing(button, 6);
    return button;
}
