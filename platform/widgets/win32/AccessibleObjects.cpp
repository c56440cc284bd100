// SPDX-License-Identifier: MIT
// system

#include "platform/widgets/win32/AccessibleObjects.h"

#include "platform/core/ComApartment.h"
#include "platform/core/win32/WideText.h"

// clang-format off: the GUIDs of oleacc.h are defined here, by initguid.h before it.
#include <initguid.h>
#include <oleacc.h>
// clang-format on

#include <array>

namespace {

// UI Automation's live setting, which Windows' proxies read from an annotation of an HWND's
// object; mingw-w64's headers have neither it nor its event.
DEFINE_GUID(LiveSettingProperty, 0xc12bcd8e, 0x2a8e, 0x4950, 0x8a, 0xe7, 0x36, 0x25, 0x11, 0x1d,
            0x58, 0xeb);
constexpr LONG LivePolite = 1;
constexpr DWORD ObjectLiveRegionChanged = 0x8019; // EVENT_OBJECT_LIVEREGIONCHANGED

// Oleacc's annotation service, on a thread of windows that may live in no apartment yet.
class TAccessibleProperties {
public:
    TAccessibleProperties() {
        void* services = nullptr;
        if (CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IAccPropServices, &services) >= 0) {
            FServices = static_cast<IAccPropServices*>(services);
        }
    }
    ~TAccessibleProperties() {
        if (FServices) {
            FServices->Release();
        }
    }
    TAccessibleProperties(const TAccessibleProperties&) = delete;
    TAccessibleProperties& operator=(const TAccessibleProperties&) = delete;

    IAccPropServices* operator->() const { return FServices; }
    explicit operator bool() const { return FServices != nullptr; }

private:
    TComApartment FApartment; // first in, last out
    IAccPropServices* FServices = nullptr;
};

constexpr DWORD ClientObject = static_cast<DWORD>(OBJID_CLIENT);

} // namespace

void AnnotateAccessibleObject(HWND window, const TString& name, const TString& description,
                              bool liveRegion) {
    if (!window || (name.empty() && description.empty() && !liveRegion)) {
        return;
    }
    TAccessibleProperties services;
    if (!services) {
        return;
    }
    const std::array<std::pair<const MSAAPROPID*, const TString*>, 2> texts{
        {{&PROPID_ACC_NAME, &name}, {&PROPID_ACC_DESCRIPTION, &description}}};
    for (const auto& [property, text] : texts) {
        if (text->empty()) {
            services->ClearHwndProps(window, ClientObject, CHILDID_SELF, property, 1);
        } else {
            services->SetHwndPropStr(window, ClientObject, CHILDID_SELF, *property, WideOf(*text));
        }
    }
    if (liveRegion) {
        VARIANT polite{};
        polite.vt = VT_I4;
        polite.lVal = LivePolite;
        services->SetHwndProp(window, ClientObject, CHILDID_SELF, LiveSettingProperty, polite);
    }
}

void ClearAccessibleAnnotations(HWND window) {
    TAccessibleProperties services;
    if (services) {
        const std::array<MSAAPROPID, 3> all{PROPID_ACC_NAME, PROPID_ACC_DESCRIPTION,
                                            LiveSettingProperty};
        services->ClearHwndProps(window, ClientObject, CHILDID_SELF, all.data(),
                                 static_cast<int>(all.size()));
    }
}

void AnnounceAppendedText(HWND window) {
    // Windows documents its EDIT as raising the value's event itself; Wine's raises none for
    // EM_REPLACESEL. A second one only has a client read the value again.
    NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, window, OBJID_CLIENT, CHILDID_SELF);
    NotifyWinEvent(ObjectLiveRegionChanged, window, OBJID_CLIENT, CHILDID_SELF);
}
