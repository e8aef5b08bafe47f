/*
 * Runs the document centre's server calls as background work and reports each answer through a
 * signal. The public methods wrap a client call with its progress texts and pass it to submit()
 * or, when it changes an existing document, to change_of(), which also counts the change in
 * changing_ until it has ended. List loads are numbered by loads_, so an answer that a newer load
 * has overtaken can be told apart. Downloads go to a path under the temp folder, worked out from
 * the record with names reduced to single path entries.
 */
#include "studio/views/documents/document_service.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/system/paths.hpp"
#include "kit/file_modes.hpp"
#include "kit/fs.hpp"
#include "link/remote_client.hpp"
#include "studio/views/common/file_errors.hpp"
#include "studio/views/common/load_and_change.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::views::documents {

namespace fs = std::filesystem;
using common::json_member;
using kit::Json;

namespace {

// A name that stays one entry of its folder: separators and control characters become "_".
std::string one_name(std::string text) {
  for (char& c : text) {
    // Without the cast, the bytes of an umlaut in UTF-8 would be negative where char is signed,
    // fall below 0x20 and turn into "_".
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f) c = '_';
  }
  return text;
}

// The document's folder: its id as one name; an id of dots only (or none) would name the folder
// above or the documents folder itself, so its dots become "_".
std::string id_folder(std::string id) {
  std::string name = one_name(std::move(id));
  if (name.find_first_not_of('.') == std::string::npos) {
    // ".." becomes "__"; the empty id becomes "_", since at least one character is written. An id
    // such as "a.b" is not touched.
    name.replace(0, name.size(), std::max<std::size_t>(name.size(), 1), '_');
  }
  return name;
}

// A version entry's number as an integer; a missing one counts as 0.
std::optional<std::int64_t> version_number(const Json& entry) {
  const Json& value = json_member(entry, "version");
  if (value.is_null()) return 0;
  if (value.is_number_integer()) return value.get<std::int64_t>();
  // The fraction is cut off, so 2.0 matches a request for version 2.
  if (value.is_number_float()) return static_cast<std::int64_t>(value.get<double>());
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must be a number: "3" gives 3, while "3a", "+3" and the empty text give
    // nothing.
    if (error == std::errc() && end == text.data() + text.size()) return number;
  }
  // No value never equals a requested number, so download_destination() passes over an entry whose
  // version does not read.
  return std::nullopt;
}

// The part of the destination's name before "-": the entry's version, or "latest".
std::string version_label(const Json& entry) {
  // Unlike version_number() this keeps the stored form: a text "3b" stays "3b". A missing, null or
  // empty version gives "latest".
  const Json& value = json_member(entry, "version");
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  if (value.is_number_float()) return kit::python_float_repr(value.get<double>());
  if (value.is_string() && !value.get_ref<const std::string&>().empty()) {
    // A text version becomes part of a file name, so "3/1" must turn into "3_1" or it would open a
    // subfolder.
    return one_name(value.get<std::string>());
  }
  return "latest";
}

// The last part of a file name after "/" or "\".
std::string last_part(const std::string& filename) {
  // Both separators count on every platform: "C:\x\a.pdf" gives "a.pdf". A name that ends in a
  // separator gives an empty text, which the caller replaces.
  const std::size_t cut = filename.find_last_of("/\\");
  return cut == std::string::npos ? filename : filename.substr(cut + 1);
}

// A file error leaves as a German sentence that starts with the lead given.
using common::in_words;

}  // namespace

DocumentStudioService::DocumentStudioService(QObject* parent)
    : WorkerService(QStringLiteral("KavoDrellDocuments"), THREADS, parent) {}

template <class Work>
void DocumentStudioService::submit(const QString& started, Work work,
                                   void (DocumentStudioService::*signal)(const Json&),
                                   const QString& succeeded, const std::uint64_t* generation) {
  std::function<bool()> current;
  // The counter's value is copied now and compared with the live counter later. If a load went out
  // as 4 and another has since raised the counter to 5, the first one's check gives false. The
  // pointer must stay valid until then, so it has to point at a member, not at a local.
  if (generation) current = [generation, ticket = *generation] { return *generation == ticket; };
  run_operation(*this, started, succeeded, std::move(work), signal, std::move(current));
}

template <class Work>
void DocumentStudioService::change_of(const std::string& document_id, const QString& started,
                                      Work work, void (DocumentStudioService::*signal)(const Json&),
                                      const QString& succeeded) {
  // Tested before the count goes up; otherwise a closed service could keep a document marked as
  // changing with no operation left to settle it.
  if (closed()) return;
  // A count rather than a flag, because two changes of one document can overlap, and the end of
  // the first must not hide the second.
  ++changing_[document_id];
  // Settled first: what the signals' slots open sees the change as ended.
  run_operation(
      *this, started, succeeded, std::move(work),
      [this, document_id, signal](const Json& answer) {
        settle(document_id);
        Q_EMIT(this->*signal)(answer);
      },
      {},
      [this, document_id](const QString&) {
        // A failure has to settle as well, or the document would stay counted as changing after
        // its change had failed.
        settle(document_id);
        return true;
      });
}

void DocumentStudioService::settle(const std::string& document_id) {
  const auto found = changing_.find(document_id);
  // Two running changes go from 2 to 1 and the entry stays; the last one removes it. The map thus
  // holds only documents with a change under way, and an unknown id is ignored.
  if (found != changing_.end() && --found->second <= 0) changing_.erase(found);
}

void DocumentStudioService::load(const std::string& query, std::optional<std::string> folder_id,
                                 bool favorites_only, bool include_archived) {
  if (closed()) return;
  // Must come before submit(), which copies the counter: raised afterwards, it would make this
  // load look overtaken by itself.
  ++loads_;
  submit(
      QStringLiteral("Dokumentencenter wird synchronisiert ..."),
      [query, folder_id = std::move(folder_id), favorites_only,
       include_archived](link::RemoteControlClient& client) {
        // The view is made here, from the text the closure owns, so it stays valid for the whole
        // call. No folder and an empty folder id remain distinct arguments.
        return client.documents(
            query, folder_id ? std::optional<std::string_view>(*folder_id) : std::nullopt,
            favorites_only, include_archived);
      },
      &DocumentStudioService::documentsLoaded,
      QStringLiteral("Dokumentencenter wurde synchronisiert."), &loads_);
}

// No counter is passed, so a later call does not mark an earlier answer as overtaken; the same
// holds for the PDF templates.
void DocumentStudioService::load_templates() {
  submit(
      QStringLiteral("Dokumentvorlagen werden geladen ..."),
      [](link::RemoteControlClient& client) { return client.document_templates(); },
      &DocumentStudioService::templatesLoaded, QStringLiteral("Dokumentvorlagen wurden geladen."));
}

void DocumentStudioService::load_pdf_templates() {
  submit(
      QStringLiteral("PDF-Vorlagen werden geladen ..."),
      [](link::RemoteControlClient& client) { return client.association_pdf_templates(); },
      &DocumentStudioService::pdfTemplatesLoaded, QStringLiteral("PDF-Vorlagen wurden geladen."));
}

void DocumentStudioService::create_from_pdf_template(const std::string& template_id,
                                                     const Json& payload) {
  // Goes through submit() because the document does not exist yet and there is no id to count a
  // change under.
  submit(
      QStringLiteral("Vereins-PDF wird erzeugt und versioniert gespeichert ..."),
      [template_id, payload](link::RemoteControlClient& client) {
        return client.generate_association_pdf(template_id, payload);
      },
      &DocumentStudioService::documentSaved,
      QStringLiteral("Vereins-PDF wurde als Entwurf gespeichert."));
}

// The answer leaves through documentSaved, so a slot there must not assume that what it gets is a
// document.
void DocumentStudioService::create_folder(const std::string& name, const std::string& parent_id) {
  submit(
      QStringLiteral("Dokumentenordner wird angelegt ..."),
      [name, parent_id](link::RemoteControlClient& client) {
        return client.create_document_folder(name, parent_id);
      },
      &DocumentStudioService::documentSaved, QStringLiteral("Dokumentenordner wurde angelegt."));
}

void DocumentStudioService::create_from_template(const std::string& template_id,
                                                 const Json& payload) {
  submit(
      QStringLiteral("Dokumentvorlage wird angelegt ..."),
      [template_id, payload](link::RemoteControlClient& client) {
        return client.create_document_from_template(template_id, payload);
      },
      &DocumentStudioService::documentSaved,
      QStringLiteral("Dokument wurde aus der Vorlage angelegt."));
}

// A favourite mark counts as a change of the document, so it shares the count with edits, new
// versions and reviews of the same id.
void DocumentStudioService::favorite(const std::string& document_id, bool favorite) {
  change_of(
      document_id, QStringLiteral("Favorit wird aktualisiert ..."),
      [document_id, favorite](link::RemoteControlClient& client) {
        return client.favorite_document(document_id, favorite);
      },
      &DocumentStudioService::documentSaved,
      favorite ? QStringLiteral("Dokument wurde als Favorit markiert.")
               : QStringLiteral("Favoritenmarkierung wurde entfernt."));
}

void DocumentStudioService::upload(const fs::path& path, const Json& metadata) {
  submit(
      QStringLiteral("Dokument wird verschlüsselt übertragen ..."),
      [path, metadata](link::RemoteControlClient& client) {
        // The file is read while the work runs, not when the upload is requested, so it must still
        // be there then. A file error gets this lead, which sets it apart from a server error.
        return in_words("Datei kann nicht gelesen werden: ",
                        [&] { return client.create_document(path, metadata); });
      },
      &DocumentStudioService::documentSaved,
      QStringLiteral("Dokument wurde mit Version 1 gespeichert."));
}

void DocumentStudioService::add_version(const std::string& document_id, const fs::path& path) {
  // Counted under the document's id, unlike upload(), since the document already exists.
  change_of(
      document_id, QStringLiteral("Neue Dokumentversion wird übertragen ..."),
      [document_id, path](link::RemoteControlClient& client) {
        return in_words("Datei kann nicht gelesen werden: ",
                        [&] { return client.add_document_version(document_id, path); });
      },
      &DocumentStudioService::documentSaved,
      QStringLiteral("Neue Dokumentversion wurde gespeichert."));
}

void DocumentStudioService::update(const std::string& document_id, const Json& metadata) {
  change_of(
      document_id, QStringLiteral("Dokumentrechte und Metadaten werden gespeichert ..."),
      [document_id, metadata](link::RemoteControlClient& client) {
        return client.update_document(document_id, metadata);
      },
      &DocumentStudioService::documentSaved, QStringLiteral("Dokument wurde aktualisiert."));
}

void DocumentStudioService::delete_document(const std::string& document_id) {
  // Answers through its own signal, so a slot for saved documents is not handed a deleted one.
  change_of(
      document_id, QStringLiteral("Dokument wird in den Server-Papierkorb verschoben ..."),
      [document_id](link::RemoteControlClient& client) {
        return client.delete_document(document_id);
      },
      &DocumentStudioService::documentDeleted, QStringLiteral("Dokument wurde sicher entfernt."));
}

void DocumentStudioService::submit_review(const std::string& document_id) {
  change_of(
      document_id, QStringLiteral("Dokument wird zur Freigabe eingereicht ..."),
      [document_id](link::RemoteControlClient& client) {
        return client.submit_document(document_id);
      },
      &DocumentStudioService::documentSaved,
      QStringLiteral("Dokument wurde zur Freigabe eingereicht."));
}

void DocumentStudioService::review(const std::string& document_id, bool approved,
                                   const std::string& note) {
  // The note is sent with an approval as well as with a return; the flag picks only the decision
  // and the closing text.
  change_of(
      document_id, QStringLiteral("Dokumentenfreigabe wird gespeichert ..."),
      [document_id, approved, note](link::RemoteControlClient& client) {
        return client.review_document(document_id, approved, note);
      },
      &DocumentStudioService::documentSaved,
      approved ? QStringLiteral("Dokument wurde freigegeben.")
               : QStringLiteral("Dokument wurde zur Überarbeitung zurückgegeben."));
}

void DocumentStudioService::download(const Json& record, std::optional<std::int64_t> version) {
  if (closed()) return;
  // Fixed when called, as the user asked for it.
  const fs::path destination = download_destination(record, version);
  // Not counted as a change: a download leaves the document as it is.
  submit(
      QStringLiteral("Dokumentvorschau wird geladen ..."),
      [document_id = common::id_text(json_member(record, "id")), id = json_member(record, "id"),
       version, destination](link::RemoteControlClient& client) {
        in_words("Dokumentvorschau kann nicht gespeichert werden: ", [&] {
          // The common "documents" folder comes first, then the document's own folder inside it,
          // so that both levels are private before the file is written.
          kit::ensure_private_folder(destination.parent_path().parent_path());
          kit::ensure_private_folder(destination.parent_path());
          client.download_document(document_id, destination, version);
        });
        // The id goes back as the record holds it, number or text, while the server call uses its
        // text form. A null version means that none was asked for.
        return Json{{"document_id", id},
                    {"version", version ? Json(*version) : Json(nullptr)},
                    {"path", destination.string()}};
      },
      &DocumentStudioService::documentDownloaded, QStringLiteral("Dokumentvorschau ist bereit."));
}

// A record with id 42 whose latest version is 3 with the file name "Plan.pdf" gives
// documents/42/v3-Plan.pdf under the temp folder. The version in the name keeps downloads of
// different versions apart.
fs::path DocumentStudioService::download_destination(const Json& record,
                                                     std::optional<std::int64_t> version) {
  const Json* entry = &json_member(record, "latest_version");
  if (version) {
    const Json& versions = json_member(record, "versions");
    if (versions.is_array()) {
      for (const Json& candidate : versions) {
        // Compared as numbers, so an entry stored as 3, 3.0 or "3" matches a request for 3; the
        // first match is taken.
        if (candidate.is_object() && version_number(candidate) == *version) {
          entry = &candidate;
          break;
        }
      }
    }
  }
  const Json& filename = json_member(*entry, "filename");
  std::string name = filename.is_string() ? one_name(last_part(filename.get<std::string>())) : "";
  // Reached when the file name is missing, not a text, empty or ends in a separator.
  if (name.empty()) name = "dokument";
  // Names longer than the file system takes are shortened, keeping the file's type.
  return core::KDPaths::temp() / "documents" /
         kit::fit_file_name(id_folder(common::id_text(json_member(record, "id")))) /
         kit::fit_file_name("v" + version_label(*entry) + "-" + name);
}

}  // namespace kd::studio::views::documents
