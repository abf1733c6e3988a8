#pragma once

#include "settings/listtab.h"

class RootViewModel;
class WebModeSite;

// The "Web Mode" page of the settings window: every stored web-mode site by title, with its
// "Show" box (whether the web-mode panel offers it) and address; adds, edits and deletes sites.
class WebModeSitesTab : public ListTab
{
    Q_OBJECT
public:
    explicit WebModeSitesTab(RootViewModel& root, QWidget* parent = nullptr);

    [[nodiscard]] WebModeSite* siteAt(int row) const;
    // The "Show" box of a row: stores the site's `show` at once.
    void setShow(WebModeSite* site, bool show);

protected:
    QDialog* makeEditor(StoredObject* object) override;
    std::optional<StoreError> deleteObjects(const QList<StoredObject*>& objects) override;
    [[nodiscard]] QString deleteFailedText() const override;
};
