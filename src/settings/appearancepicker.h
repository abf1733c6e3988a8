#pragma once

#include "store/settingstypes.h"

#include <QWidget>

#include <array>

class QToolButton;
class RootViewModel;

// Three large symbol buttons, Light, Dark and System, side by side; the symbol of the current
// appearance setting is drawn in the accent colour. Pressing one sets the setting, which the
// application's palette follows at once.
class AppearancePicker : public QWidget
{
    Q_OBJECT
public:
    explicit AppearancePicker(RootViewModel& root, QWidget* parent = nullptr);

    [[nodiscard]] QToolButton* button(Appearance appearance) const;
    // The choice drawn as current.
    [[nodiscard]] Appearance markedChoice() const { return m_marked; }

    static QString symbolName(Appearance appearance);
    static QString label(Appearance appearance);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    RootViewModel& m_root;
    std::array<QToolButton*, 3> m_buttons{};
    Appearance m_marked = Appearance::dark;
};
