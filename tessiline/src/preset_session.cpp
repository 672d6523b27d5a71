#include "tessiline/src/preset_session.hpp"

#include <algorithm>
#include <exception>

#include "tessiline-base/src/rule_error.hpp"
#include "tessiline-model/src/model.hpp"
#include "tessiline/src/preset_text.hpp"
#include "tessiline/src/text_lines.hpp"

namespace tessiline {
namespace {

// A preset load's part of its undo step: the sound's origin before and after it.
struct PresetChange final : model::StepExtra {
    PresetOrigin before, after;
    PresetChange(PresetOrigin b, PresetOrigin a) : before(std::move(b)), after(std::move(a)) {}
};

bool is_preset(const PresetOrigin& o, const PresetPlace& place, const std::string& name) {
    return o.place == place && o.name == name;
}

}  // namespace

PresetSession::PresetSession(model::ParamModel& model) : model_(model) {}

void PresetSession::set_store(std::unique_ptr<PresetStore> store,
                              std::span<const FactoryPreset> factory) {
    store_ = std::make_shared<PresetStoreCell>(std::move(store));
    factory_ = factory;
    followed_stamp_.reset();
}

void PresetSession::set_modified(bool m) {
    modified_ = m;
    origin_.clean_at = m ? std::nullopt : std::optional<uint64_t>(model_.history().position());
}

// ---- loads and the history ----

bool PresetSession::comes_from(const PresetOrigin& next) const {
    return !modified_ && origin_.name == next.name && origin_.comment == next.comment &&
           origin_.place == next.place && origin_.generated_category == next.generated_category &&
           origin_.version == next.version;
}

void PresetSession::loaded(PresetOrigin after, bool stepped) {
    PresetOrigin before = std::exchange(origin_, std::move(after));
    set_modified(false);
    if (stepped)
        model_.history().set_newest_extra(
            std::make_unique<PresetChange>(std::move(before), origin_));
}

void PresetSession::after_history_step(const model::StepExtra* extra, bool redone) {
    if (const auto* change = dynamic_cast<const PresetChange*>(extra))
        origin_ = redone ? change->after : change->before;
    // The stamp alone, unless the folder changed: a held undo key never waits for a listing.
    follow_store(Look::IfChanged);
    modified_ = origin_.clean_at != model_.history().position();
}

void PresetSession::restored() {
    origin_.version.reset();
    if (!store_ || origin_.place.kind != PresetPlace::Kind::User || !origin_.name) return;
    const Outcome<StoredPreset> stored =
        SharedPresetStore(store_).read(PresetId(origin_.place.folder, *origin_.name));
    if (stored) origin_.version = stored->version;
}

// ---- saving ----

SaveOutcome PresetSession::save(Preset sound) {
    if (origin_.place.kind != PresetPlace::Kind::User || !origin_.name)
        return {SaveOutcome::Kind::NeedsSaveAs, {}};
    if (!store_) return {SaveOutcome::Kind::Failed, "no presets"};
    // Another writer may have taken the preset away since this editor last looked.
    follow_store(Look::Always);
    if (origin_.place.kind != PresetPlace::Kind::User) return {SaveOutcome::Kind::NeedsSaveAs, {}};
    const PresetPlace place = origin_.place;
    const std::string name = *origin_.name;
    Outcome<PresetId> id = check_preset_id(PresetId(place.folder, name));
    if (!id) return {SaveOutcome::Kind::Failed, id.error()};
    // A restored state whose preset could not be read then takes the version there now.
    if (!origin_.version) {
        const Outcome<StoredPreset> stored = SharedPresetStore(store_).read(*id);
        if (!stored)
            return {SaveOutcome::Kind::Failed,
                    concat(typographic_quote(name), ": ", stored.error())};
        origin_.version = stored->version;
    }
    const Outcome<SaveResult> written = write(sound, *id, SaveMode::over(*origin_.version));
    if (!written) return {SaveOutcome::Kind::Failed, written.error()};
    switch (written->kind) {
        case SaveResult::Kind::Saved:
            return {SaveOutcome::Kind::Saved, {}};
        case SaveResult::Kind::Gone:
        case SaveResult::Kind::Taken:
            // Gone between the listing and the write.
            follow_stored_preset(place, name, std::nullopt);
            return {SaveOutcome::Kind::NeedsSaveAs, {}};
        case SaveResult::Kind::Changed:
            break;
    }
    // Another preset at the name counts as this one gone, wherever the history keeps it; only
    // origins of the preset there now stay.
    follow_origins([&](PresetOrigin& o) {
        if (is_preset(o, place, name) && o.version != written->version)
            o.place = PresetPlace::none();
    });
    return {SaveOutcome::Kind::NeedsSaveAs,
            concat(typographic_quote(name), " was changed or replaced elsewhere")};
}

Status PresetSession::save_as(Preset sound, std::string_view name,
                              const std::optional<std::string>& folder, SaveMode mode) {
    if (!store_) return fail("no presets");
    // The store saves under the cleaned id; remembering that one lets Next find it again.
    Outcome<PresetId> id = check_preset_id(PresetId(folder, std::string(name)));
    if (!id) return fail(id.error());
    const Outcome<SaveResult> written = write(sound, *id, mode);
    if (!written) return fail(written.error());
    if (written->kind != SaveResult::Kind::Saved) return fail(preset_exists_message(*id));
    return {};
}

Outcome<SaveResult> PresetSession::write(Preset& sound, const PresetId& id, SaveMode how) {
    sound.name = id.name;
    // Only a save over a preset has fields of the old file to keep.
    if (how.kind != SaveMode::Kind::New) keep_replaced_fields(sound, id, how);
    const std::string text = write_preset_text(sound, model_.table());
    SharedPresetStore store(store_);
    Outcome<SaveResult> written = store.write(id, text, how);
    if (!written || written->kind != SaveResult::Kind::Saved) return written;
    if (how.kind == SaveMode::Kind::New) {
        if (Status flushed = store.flush(); !flushed) return fail(flushed.error());
    }
    origin_.name = id.name;
    origin_.place = PresetPlace::user(id.folder);
    note_saved(id, written->version);
    return written;
}

void PresetSession::note_saved(const PresetId& id, const PresetVersion& version) {
    set_modified(false);
    origin_.version = version;
    const uint64_t at = model_.history().position();
    const PresetPlace place = PresetPlace::user(id.folder);
    model_.history().visit_extras([&](model::StepExtra& extra) {
        if (auto* change = dynamic_cast<PresetChange*>(&extra))
            for (PresetOrigin* o : {&change->before, &change->after})
                if (is_preset(*o, place, id.name)) {
                    o->clean_at = at;
                    o->version = version;
                }
    });
}

void PresetSession::keep_replaced_fields(Preset& preset, const PresetId& id,
                                         const SaveMode& how) const {
    const Outcome<StoredPreset> stored = SharedPresetStore(store_).read(id);
    // Another version's fields are not this preset's (and the write finds it changed).
    if (!stored || (how.kind == SaveMode::Kind::Over && stored->version != how.version)) return;
    const Outcome<Preset> old = read_preset_text(stored->text);
    if (!old) return;
    // The editor holds no category or author: the replaced file's stay. Values of parameters
    // this table does not know (a newer version's) stay too.
    preset.category = old->category;
    preset.author = old->author;
    const auto table = model_.table();
    for (const auto& [param_id, value] : old->params) {
        const bool known = std::any_of(table.begin(), table.end(),
                                       [id = param_id](const auto& spec) { return spec.id == id; });
        if (!known) preset.params.emplace_back(param_id, value);
    }
}

// ---- following the store ----

template <typename Follow>
void PresetSession::follow_origins(Follow&& follow) {
    follow(origin_);
    model_.history().visit_extras([&](model::StepExtra& extra) {
        if (auto* change = dynamic_cast<PresetChange*>(&extra)) {
            follow(change->before);
            follow(change->after);
        }
    });
}

void PresetSession::follow_stored_preset(
    const PresetPlace& place, const std::string& name,
    const std::optional<std::pair<PresetPlace, std::string>>& to) {
    follow_origins([&](PresetOrigin& o) {
        if (!is_preset(o, place, name)) return;
        if (!to) {
            // The sound stays as it is, no longer stored: a later Save asks for Save As.
            o.place = PresetPlace::none();
            return;
        }
        o.place = to->first;
        o.name = to->second;
    });
}

void PresetSession::follow_stored_folder(const std::string& folder,
                                         const std::optional<std::string>& to) {
    const PresetPlace old_place = PresetPlace::user(folder);
    follow_origins([&](PresetOrigin& o) {
        if (o.place == old_place) o.place = to ? PresetPlace::user(*to) : PresetPlace::none();
    });
}

void PresetSession::follow_listing(const std::vector<PresetFolder>& listing, uint64_t stamp) {
    followed_stamp_ = stamp;
    const auto listed = [&](const PresetOrigin& o) {
        return std::any_of(listing.begin(), listing.end(), [&](const PresetFolder& entry) {
            return entry.folder == o.place.folder &&
                   std::find(entry.names.begin(), entry.names.end(), *o.name) != entry.names.end();
        });
    };
    // A user place without a name names no preset, so nothing of it can have gone.
    follow_origins([&](PresetOrigin& o) {
        if (o.place.kind == PresetPlace::Kind::User && o.name && !listed(o))
            o.place = PresetPlace::none();
    });
}

void PresetSession::follow_store(Look look) {
    if (!store_) return;
    bool any_user = false;
    follow_origins([&](const PresetOrigin& o) {
        any_user = any_user || (o.place.kind == PresetPlace::Kind::User && o.name);
    });
    if (!any_user) return;
    const SharedPresetStore store(store_);
    uint64_t stamp = 0;
    std::vector<PresetFolder> listing;
    try {
        // Taken before listing: a change made while the listing runs moves it again, and the
        // next look lists once more.
        stamp = store.change_stamp();
        if (look == Look::IfChanged && followed_stamp_ == stamp) return;
        listing = store.list();
    } catch (const base::RuleError&) {
        throw;
    } catch (const std::exception&) {
        // Unread, nothing is known to have gone; SAVE still replaces only what is there.
        return;
    }
    follow_listing(listing, stamp);
}

}  // namespace tessiline
