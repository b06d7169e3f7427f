// Models 3 to 7: the card answers its configuration space, and every
// register of its user BAR reads 0.
#include <memory>

#include "model.h"

namespace sim {
namespace {

class IdentityOnlyModel final : public Model {
public:
    uint32_t peek(uint32_t) const override { return 0; }
    void write(uint32_t, uint32_t) override {}
    unsigned channels() const override { return 0; }
};

}  // namespace

std::unique_ptr<Model> makeIdentityOnly() { return std::make_unique<IdentityOnlyModel>(); }

}  // namespace sim
