/*
 * Maps an item's status to its StatusNotifierItem spelling, with an empty text for any other
 * value.
 */
#include "sni/Item.h"

namespace sni {

const char* statusName(Item::Status status) {
    switch (status) {
        case Item::Status::passive: return "Passive";
        case Item::Status::active: return "Active";
        case Item::Status::needsAttention: return "NeedsAttention";
    }
    return "";
}

}  // namespace sni
