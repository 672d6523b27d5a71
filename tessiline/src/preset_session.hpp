#pragma once
// The editor's preset session: where the current sound came from (the preset's name, comment
// and place, the folder a generated sound suggests), whether it is still the stored preset's,
// the preset change each load's undo step carries, saving, and following the user store when
// it changes, by this editor's browser or by any other writer (another instance, a file
// manager, a script). Main thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessiline/src/outcome.hpp"
#include "tessiline/src/preset_place.hpp"
#include "tessiline/src/presets.hpp"
#include "tessiline/src/shared_cell.hpp"

namespace tessiline {

namespace model {
class ParamModel;
class StepExtra;
}  // namespace model

struct Preset;

// The result of a plain save: for Failed the message, for NeedsSaveAs the one line the Save As
// dialog opens with (none when there is nothing to explain).
struct SaveOutcome {
    enum class Kind : uint8_t { Saved, NeedsSaveAs, Failed };
    Kind kind;
    std::string message;
};

// Where a sound came from, as the bar and the saved state tell it, with the Save As folder a
// generated sound suggests, the history position at which the sound was the preset's stored
// one (none: no position known; modified is clear exactly there), and for a user preset the
// version of it that was loaded or last written (none: not known yet).
struct PresetOrigin {
    std::optional<std::string> name;
    std::optional<std::string> comment;
    PresetPlace place;
    std::optional<std::string> generated_category;
    std::optional<uint64_t> clean_at;
    std::optional<PresetVersion> version;
};

class PresetSession {
public:
    // The model's history holds the load steps; the session keeps the position where the
    // sound was clean in it.
    explicit PresetSession(model::ParamModel& model);
    PresetSession(const PresetSession&) = delete;
    PresetSession& operator=(const PresetSession&) = delete;

    // ---- the store ----
    // Attaches the user store (in a new shared cell; the previous one is let go) and the
    // factory rows, which must outlive the session.
    void set_store(std::unique_ptr<PresetStore> store, std::span<const FactoryPreset> factory);
    const std::shared_ptr<PresetStoreCell>& store() const { return store_; }
    std::span<const FactoryPreset> factory() const { return factory_; }

    // ---- the current sound ----
    const PresetOrigin& origin() const { return origin_; }
    // A name or place set from outside (a restored state) was checked against no listing: the
    // next undo or redo lists the store.
    void set_name(std::optional<std::string> name) {
        origin_.name = std::move(name);
        followed_stamp_.reset();
    }
    void set_comment(std::optional<std::string> c) { origin_.comment = std::move(c); }
    void set_place(PresetPlace place) {
        origin_.place = std::move(place);
        followed_stamp_.reset();
    }
    void set_generated_category(std::optional<std::string> c) {
        origin_.generated_category = std::move(c);
    }
    bool modified() const { return modified_; }
    // Clearing it also makes this point of the history the one where the sound is the stored
    // preset's (where undo and redo clear it again).
    void set_modified(bool m);
    // An edit changed the sound; undo or redo back to the clean position clears it again.
    void note_edit() { modified_ = true; }

    // ---- loads and the history ----
    // Whether a load of `next` over the current sound changes only values: the sound is
    // unmodified and comes from the same preset (the same version of it), so a load that
    // changes no value is no step.
    bool comes_from(const PresetOrigin& next) const;
    // A load made `after` the current sound, unmodified. `stepped`: the load is the history's
    // newest step, which then carries the change from the origin before to this one.
    void loaded(PresetOrigin after, bool stepped);
    // After an undo or redo (`redone`) of a step with this extra: a preset change's origin comes
    // back, the origins kept follow the store, and the sound is modified unless the history is
    // where it was clean.
    void after_history_step(const model::StepExtra* extra, bool redone);

    // A state was restored: it names its preset but holds no version, so the version at the
    // name now becomes the current preset's.
    void restored();

    // ---- saving ----
    // Writes the sound over the current user preset, only while the store still holds the
    // version loaded or last written (SaveMode::Over), and keeps what the editor does not hold
    // of it. A preset that is no longer in the store (deleted, renamed or moved by anyone) is
    // followed as deleted and asks for Save As; so does another preset at its name, whose Save
    // As says "“{}” was changed or replaced elsewhere": nothing is written. Factory, generated
    // and imported sounds need Save As too. A read-only preset fails with the store's message.
    SaveOutcome save(Preset sound);
    // Saves the sound as a user preset, New or Replace; the name and folder the store cleaned
    // become the current preset's. Else the store's message, and nothing changes. A new save
    // never replaces: a name taken meanwhile (by another instance or an import) fails with "a
    // preset called … already exists".
    Status save_as(Preset sound, std::string_view name, const std::optional<std::string>& folder,
                   SaveMode mode);

    // ---- following the store ----
    // A user preset was moved or renamed in the store (`to`: its place and name now) or deleted
    // (none): the current sound and the presets the load steps keep follow it, so neither the
    // bar nor an undo names a preset the store no longer holds.
    void follow_stored_preset(const PresetPlace& place, const std::string& name,
                              const std::optional<std::pair<PresetPlace, std::string>>& to);
    // Likewise for every preset of a user folder renamed (`to`) or deleted (none).
    void follow_stored_folder(const std::string& folder, const std::optional<std::string>& to);
    // What the store lists now, listed after its change stamp gave `stamp`: every user preset
    // kept (the current one, the load steps') that it no longer lists is no longer stored, as
    // after a delete. A preset another writer renamed or moved counts as deleted: from outside,
    // that cannot be told from a delete and a new preset, and following it to a wrong file
    // would let SAVE overwrite another preset. Until the stamp moves, an undo or redo lists
    // nothing.
    void follow_listing(const std::vector<PresetFolder>& listing, uint64_t stamp);

private:
    // Whether following the store lists it whatever its stamp says.
    enum class Look : uint8_t { Always, IfChanged };
    // Lists the store and follows the listing when any origin kept is a user preset (IfChanged:
    // only when its stamp moved since the last listing followed); nothing when the store
    // cannot be listed.
    void follow_store(Look look);
    // `follow` on the current origin and on both origins of every preset change the history
    // holds.
    template <typename Follow>
    void follow_origins(Follow&& follow);
    // The sound here is now the stored preset's, at this version: modified clears, and every
    // origin the load steps keep of that preset is clean here alone (its file no longer holds
    // what it held) and names this version.
    void note_saved(const PresetId& id, const PresetVersion& version);
    // Saving over a preset keeps what the editor does not hold of it (its category, author and
    // the values of parameters it does not know), from the version Over names.
    void keep_replaced_fields(Preset& preset, const PresetId& id, const SaveMode& how) const;
    // The sound under the checked id; anything but Saved wrote nothing.
    Outcome<SaveResult> write(Preset& sound, const PresetId& id, SaveMode how);

    model::ParamModel& model_;
    std::shared_ptr<PresetStoreCell> store_;
    std::span<const FactoryPreset> factory_;
    PresetOrigin origin_{{}, {}, {}, {}, 0, {}};
    bool modified_ = false;
    // The store's change stamp taken before the last listing the origins followed, whoever
    // listed; none before the first and for a new store.
    std::optional<uint64_t> followed_stamp_;
};

}  // namespace tessiline
