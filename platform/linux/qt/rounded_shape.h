// Shape1: a white rounded rectangle with a purple outline drawn inside its bounds.
#pragma once

#include <QWidget>

namespace shell::qt {

class RoundedShape : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace shell::qt
