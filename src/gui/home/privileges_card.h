#pragma once

#include "gui/home/panel_parts.h"

// The left half of the payment panel: what the purchase brings, six privileges under a title pill.
class PrivilegesCard : public panel::GradientBox
{
public:
    static constexpr int kWidth = 280;

    explicit PrivilegesCard(QWidget *parent);
};
