/*
 * Keeps the one observer in a function-local static, built on first call.
 */
#include "ui/DrawObserver.h"

namespace chstrip::ui {

TextObserver& CurrentTextObserver() {
    static TextObserver observer;
    return observer;
}

}  // namespace chstrip::ui
