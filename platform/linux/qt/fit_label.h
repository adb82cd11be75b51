// A label whose text always shows whole: where the text is wider than the label, it is drawn in a
// smaller size of the label's font (the byte counts of a large image in Label4).
#pragma once

#include <QLabel>

namespace shell::qt {

class FitLabel : public QLabel {
public:
    using QLabel::QLabel;

    // The font the text is drawn in: the label's own, or a smaller size of it that fits.
    QFont fittedFont() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace shell::qt
