#pragma once

#include "store/settingstypes.h"

#include <QObject>
#include <QPalette>
#include <QPointer>

#include <functional>

class QWidget;

class QStyle;
class RootViewModel;

// Puts the appearance setting into effect for every window of the application: the Fusion
// style with an explicit light or dark palette, or, for `automatic`, the palette the desktop
// hands Qt (light where the desktop tells Qt nothing), followed when the desktop changes it.
class AppearanceController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Appearance appearance READ appearance NOTIFY appearanceChanged)
    Q_PROPERTY(bool dark READ isDark NOTIFY darkChanged)
public:
    explicit AppearanceController(QObject* parent = nullptr);

    // Applies `appearance` to the application (needs a QApplication).
    void apply(Appearance appearance);
    // Applies RootViewModel::appearance now and whenever it changes.
    void follow(RootViewModel& model);

    [[nodiscard]] Appearance appearance() const { return m_appearance; }
    // Whether the palette in effect is a dark one.
    [[nodiscard]] bool isDark() const { return m_dark; }

    static QPalette lightPalette();
    static QPalette darkPalette();
    // The outline of boxes, fields and frames on `palette`'s window.
    static QColor edgeColor(const QPalette& palette);
    // Whether `style` is the one apply() puts in place (Fusion, with visible edges on dark palettes).
    static bool isApplicationStyle(const QStyle* style);

Q_SIGNALS:
    void appearanceChanged(Appearance appearance);
    void darkChanged(bool dark);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyPalette();
    void refreshStyledWidgets();

    Appearance m_appearance = Appearance::dark;
    bool m_applied = false;
    bool m_dark = false;
    bool m_filterInstalled = false;
    QMetaObject::Connection m_modelConnection;
};

// Runs `apply` now and again whenever `widget`'s palette changes (an appearance switch, or the
// widget moved under another palette), so that colours derived from the palette follow it.
// `apply` may set palettes and style sheets; it is not re-entered by its own changes.
void followPalette(QWidget* widget, std::function<void()> apply);
