#pragma once

#include <QClipboard>
#include <QObject>

#include <memory>

class WaylandDataControl;

// Counts how often another program took over the clipboard or the PRIMARY selection. A new owner
// is how a copy shows itself, even when it copied the very text that was there already. Changes
// made by this process are not counted, and neither is a selection left without an owner (cleared,
// or its program ended). On X the X server itself tells of every new owner (XFixes) and of whose it
// is: nothing is asked of the owner, so a program that does not answer cannot hold anything up. On
// Wayland the compositor's data control tells of every new primary selection (Qt's clipboard hears
// of one only while one of our windows has the keyboard focus); where the compositor offers none,
// only Qt's clipboard tells.
class SelectionOwnership : public QObject
{
    Q_OBJECT
public:
    explicit SelectionOwnership(QObject* parent = nullptr);
    ~SelectionOwnership() override;
    SelectionOwnership(const SelectionOwnership&) = delete;
    SelectionOwnership& operator=(const SelectionOwnership&) = delete;

    static SelectionOwnership& shared();

    [[nodiscard]] quint64 changeCount(QClipboard::Mode mode) const;
    // Where the primary selection is read on Wayland; none elsewhere.
    [[nodiscard]] WaylandDataControl* dataControl() const { return m_dataControl.get(); }

Q_SIGNALS:
    void ownerChanged(QClipboard::Mode mode);

private:
    struct X11Watch;
    void count(QClipboard::Mode mode);
    void readX11Events();

    std::unique_ptr<X11Watch> m_x11;
    std::unique_ptr<WaylandDataControl> m_dataControl;
    quint64 m_clipboardChanges = 0;
    quint64 m_selectionChanges = 0;
};

// Whether a window belongs to this process's own connection to the X server (Qt's), by the X
// server's numbering of clients: not by what Qt's clipboard believes it owns, which lags behind.
bool isOwnX11Window(quint32 window);
