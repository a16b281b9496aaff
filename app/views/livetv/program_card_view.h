#pragma once

#include <optional>
#include <string>

#include "app/model/playlist/epg_program.h"
#include "platform/ui/style.h"
#include "platform/ui/view.h"

namespace orvane {

// One programme of a channel row, or its loading, error or empty state. A pure view: no state, no
// service; taps are the row's.
struct ProgramCardView {
    enum class Phase { loading, error, program, empty };

    std::optional<EPGProgram> program;
    bool isRowFocused = false;
    bool isHighlighted = false;
    bool isLoading = false;
    std::optional<std::string> errorMessage;
    std::string emptyTitle;
    double focusedHeight = 130;
    double defaultHeight = 84;
    ui::LinearGradient highlightedBackground;
    ui::LinearGradient unfocusedBackground;
    ui::LinearGradient emptyBackground;
    int maxDescriptionLines = 0;

    // Loading wins over an error, an error over a programme.
    Phase phase() const;
    int titleLineLimit() const;
    int descriptionLineLimit() const;
    double programVerticalPadding() const;
    double height() const { return isRowFocused ? focusedHeight : defaultHeight; }

    // The heights and gradients take no part.
    bool operator==(const ProgramCardView& o) const {
        return program == o.program && isRowFocused == o.isRowFocused && isHighlighted == o.isHighlighted &&
               isLoading == o.isLoading && errorMessage == o.errorMessage && emptyTitle == o.emptyTitle &&
               maxDescriptionLines == o.maxDescriptionLines;
    }

    ui::AnyView body() const;
};

// On air: started at or before `now` (seconds since 2001) and ending after it.
bool isProgramOnAir(const EPGProgram& program, double now);
// The elapsed share in 0 to 1; 0 for a programme of no length and for one not yet started.
double programCardProgress(const EPGProgram& program, double now);

// The "LIVE" and "NEW" chips of a programme; nothing when neither flag is set.
ui::AnyView programFlagChips(bool isLive, bool isNew, double fontSize);

}  // namespace orvane
