#include "gui/widgets/settle_layouts.h"

#include <QLayout>
#include <QWidget>

void settleLayouts(QWidget *root)
{
    for (QWidget *child : root->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!child->isWindow())
            settleLayouts(child);
    }
    // Activating a layout ends with its widget's updateGeometry(), which marks the parent's layout stale.
    if (QLayout *layout = root->layout()) {
        layout->invalidate();
        layout->activate();
    }
}
