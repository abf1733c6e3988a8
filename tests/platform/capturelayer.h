#pragma once

#include "platform/accessibilityreader.h"
#include "platform/keyposter.h"
#include "platform/pasteboard.h"
#include "platform/textselection.h"
#include "store/userdefaults.h"
#include "store/userdefaultsstore.h"
#include "support/sharedobjects.h"

// The settings file and the capture layer, made and registered as the program's owner does, over
// the settings folder in effect when it is made (a test's temporary home, when there is one).
struct CaptureLayer
{
    CaptureLayer()
    {
        UserDefaults& defaults = objects.make<UserDefaults>(UserDefaults::defaultFilePath());
        objects.make<UserDefaultsStore>(defaults);
        auto& ownership = objects.make<SelectionOwnership>();
        auto& accessibility = objects.make<AccessibilityReader>();
        auto& keys = objects.make<KeyPoster>();
        objects.make<TextSelection>(keys, ownership, accessibility);
    }

    SharedObjects objects;
};
