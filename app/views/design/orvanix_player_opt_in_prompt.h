#pragma once

#include <functional>

#include "platform/ui/view.h"

namespace orvane {

// The full-screen card that invites the user to play with the in-house engine. A pure view: it
// reports the answer through the callbacks and leaves showing and hiding it to its presenter.
struct OrvanixPlayerOptInPrompt {
    std::function<void()> onAdopt;
    std::function<void()> onDecline;

    ui::AnyView body() const;
};

}  // namespace orvane
