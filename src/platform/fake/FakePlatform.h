/*
 * Each class answers its interface from public fields that a test sets directly, so a query
 * returns whatever the test last stored. Several also record the calls they get, as counters or a
 * list, which lets a test check how often the logic asked and with what. The fields are plain and
 * unlocked, so the test and the code it drives must not use one object from different threads at
 * once.
 */
#pragma once

// Hand-driven stand-ins for the platform interfaces, for unit tests of the logic.

#include "ActivitySource.h"
#include "AppIconSource.h"
#include "ColorSchemeSource.h"
#include "LockStateSource.h"
#include "LoginItem.h"
#include "UrlOpener.h"

#include <cmath>
#include <functional>
#include <map>
#include <vector>

namespace vintrel::platform {

class FakeActivity : public FrontmostAppSource, public IdleTimeSource {
  public:
    std::optional<FrontmostApp> front;
    double idleSeconds = 0.0;
    int idleQueries = 0;
    int frontQueries = 0;

    const FrontmostApp* frontmostApplication() override {
        ++frontQueries;
        // The pointer refers to `front` itself: it dangles once `front` is reset, and null stands
        // for no application in front.
        return front ? &*front : nullptr;
    }
    double secondsSinceLastInput() override {
        ++idleQueries;
        return idleSeconds;
    }
};

class FakeIcons : public AppIconSource {
  public:
    std::map<std::string, QIcon, std::less<>> installed;
    int lookups = 0;

    std::optional<QIcon> iconForApp(std::string_view bundle) override {
        ++lookups;
        const auto it = installed.find(bundle);
        if (it == installed.end()) return std::nullopt;
        return it->second;
    }
};

class FakeLoginItem : public LoginItem {
  public:
    bool enabled = false;
    // What the status reads after a successful change (it may lag, e.g.
    // waiting for approval); defaults to the requested state.
    std::optional<bool> statusAfterChange;
    QString failWith;  // non-empty: the next change fails with this reason

    bool isEnabled() const override { return enabled; }
    bool registerItem(QString& error) override { return change(true, error); }
    bool unregisterItem(QString& error) override { return change(false, error); }

  private:
    // A failure leaves `enabled` as it was. `failWith` is not cleared here, so changes keep
    // failing until the test empties it.
    bool change(bool on, QString& error) {
        if (!failWith.isEmpty()) {
            error = failWith;
            return false;
        }
        // With `statusAfterChange` set to false, registerItem() returns true while isEnabled()
        // still reads false.
        enabled = statusAfterChange.value_or(on);
        return true;
    }
};

class FakeLockState : public LockStateSource {
  public:
    bool locked = false;
    bool isSessionLocked() override { return locked; }
};

class FakeColorScheme : public ColorSchemeSource {
  public:
    ColorScheme scheme = ColorScheme::NoPreference;
    std::function<void()> changed;

    ColorScheme colorScheme() override { return scheme; }
    void onChange(std::function<void()> callback) override { changed = std::move(callback); }
    void announce(ColorScheme next) {
        // Stored before the callback runs, so a listener that calls colorScheme() gets the new
        // value.
        scheme = next;
        if (changed) changed();
    }
};

class FakeUrlOpener : public UrlOpener {
  public:
    std::vector<QUrl> opened;
    bool succeeds = true;
    bool open(const QUrl& url) override {
        opened.push_back(url);
        return succeeds;
    }
};

}  // namespace vintrel::platform
