// A document's information dictionary and encryption, and how it is written:
// write_to, and save and save_in_place through the safe write, read back.
#include "core/pdf/mupdf_call.h"
#include "core/pdf/pdf_document.h"
#include "core/safe_write.h"

#include <QIODevice>
#include <QUuid>

#include <functional>

using namespace mupdf_call;

namespace {

pdf_obj* info_dict(fz_context* c, pdf_document* doc)
{
    pdf_obj* info = pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Info));
    return pdf_is_dict(c, info) ? info : nullptr;
}

} // namespace

bool PdfDocument::has_info() const
{
    pdf_document* doc = checked(m_doc);
    bool has = false;
    guarded([&](fz_context* c) { has = info_dict(c, doc) != nullptr; });
    return has;
}

QString PdfDocument::info_entry(const char* key) const
{
    pdf_document* doc = checked(m_doc);
    const char* text = nullptr;
    guarded([&](fz_context* c) {
        pdf_obj* info = info_dict(c, doc);
        if (info && pdf_dict_gets(c, info, key)) {
            text = pdf_to_text_string(c, pdf_dict_gets(c, info, key));
        }
    });
    // The text lives in the object, which the document keeps.
    return text_or_empty(text);
}

void PdfDocument::set_info_entry(const char* key, const QString& value)
{
    pdf_document* doc = checked(m_doc);
    const QByteArray utf8 = value.toUtf8();
    const bool remove = value.isEmpty();
    guarded([&](fz_context* c) {
        pdf_obj* info = info_dict(c, doc);
        if (remove) {
            if (info) {
                pdf_dict_dels(c, info, key);
            }
            return;
        }
        if (!info) {
            info = pdf_add_new_dict(c, doc, 4);
            pdf_dict_put_drop(c, pdf_trailer(c, doc), PDF_NAME(Info), info);
        }
        pdf_dict_puts_drop(c, info, key, pdf_new_text_string(c, utf8.constData()));
    });
}

PdfEncryption PdfDocument::encryption() const
{
    pdf_document* doc = checked(m_doc);
    PdfEncryption result;
    char filter[64] = "";
    char method[64] = "";
    guarded([&](fz_context* c) {
        pdf_obj* encrypt = pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Encrypt));
        if (!pdf_is_dict(c, encrypt) || !doc->crypt) {
            return;
        }
        result.encrypted = true;
        fz_strlcpy(filter, pdf_to_name(c, pdf_dict_get(c, encrypt, PDF_NAME(Filter))), sizeof filter);
        fz_strlcpy(method, pdf_crypt_method(c, doc->crypt), sizeof method);
        result.version = pdf_crypt_version(c, doc->crypt);
        result.revision = pdf_crypt_revision(c, doc->crypt);
        result.length = pdf_crypt_length(c, doc->crypt);
        result.permissions = pdf_crypt_permissions(c, doc->crypt);
        result.encrypt_metadata = pdf_crypt_encrypt_metadata(c, doc->crypt) != 0;
    });
    result.filter = QString::fromLatin1(filter);
    result.method = QString::fromLatin1(method);
    return result;
}

namespace {

// fz_output that hands MuPDF's bytes to a QIODevice; the writer asks where
// it is to note each object's offset.
struct DeviceOutput {
    QIODevice* device;
    int64_t written;
};

void device_write(fz_context* c, void* state, const void* data, size_t n)
{
    auto* out = static_cast<DeviceOutput*>(state);
    if (out->device->write(static_cast<const char*>(data), qint64(n)) != qint64(n)) {
        fz_throw(c, FZ_ERROR_GENERIC, "cannot write the file");
    }
    out->written += int64_t(n);
}

int64_t device_tell(fz_context*, void* state) { return static_cast<DeviceOutput*>(state)->written; }

} // namespace

void PdfDocument::write_to(QIODevice& device) const
{
    pdf_document* doc = checked(m_doc);
    _demote_inline_annotations();
    // Writing renumbers the objects.
    _forget_page_map();
    const bool encrypted = encryption().encrypted;
    pdf_write_options opts = pdf_default_write_options;
    // Garbage collection with renumbering, but no merging of equal objects:
    // MuPDF 1.21 also merges equal page dictionaries (two blank pages become
    // one object shown twice, so a later annotation on one shows on both).
    // Renumbering an encrypted file leaves /Encrypt pointing elsewhere.
    opts.do_garbage = encrypted ? 1 : 2;
    opts.do_compress = 1;
    opts.do_compress_images = 1;
    opts.do_compress_fonts = 1;
    opts.do_incremental = 0;
    DeviceOutput target{&device, 0};
    guarded([&](fz_context* c) {
        fz_output* out = fz_new_output(c, 64 * 1024, &target, device_write, nullptr, nullptr);
        out->tell = device_tell;
        fz_try(c)
        {
            pdf_write_document(c, doc, out, &opts);
            fz_close_output(c, out);
        }
        fz_always(c)
        {
            fz_drop_output(c, out);
        }
        fz_catch(c)
        {
            fz_rethrow(c);
        }
    });
}

namespace {

// Whether any stream of the file is XML metadata (the document's, a page's
// or an image's).
bool holds_metadata_stream(pdf_document* doc)
{
    bool found = false;
    guarded([&](fz_context* c) {
        const int n = pdf_xref_len(c, doc);
        for (int num = 1; num < n && !found; ++num) {
            if (!pdf_obj_num_is_stream(c, doc, num)) {
                continue;
            }
            pdf_obj* stream = pdf_load_object(c, doc, num);
            found = pdf_name_eq(c, pdf_dict_get(c, stream, PDF_NAME(Type)), PDF_NAME(Metadata));
            pdf_drop_obj(c, stream);
        }
    });
    return found;
}

// The written file opens with the pages (and the protection) it should have,
// and, when `layout` is given, its annotations where the document had them.
// A file written from one opened with a password opens with the same.
void verify_written(const QString& temp, const QString& user_path, int pages, const PdfEncryption* encryption,
                    const QString& password, const std::function<void(const PdfDocument&)>& read_back = {},
                    const std::vector<int>* layout = nullptr)
{
    PdfEncryption found;
    int found_pages = -1;
    QString detail;
    try {
        // Read whole only when every annotation is read back from it.
        const PdfRead read = read_back ? PdfRead::Whole : PdfRead::AsNeeded;
        const PdfDocument written =
            password.isEmpty() ? PdfDocument::open(temp, read, PdfUnlock::Never) : PdfDocument::open(temp, read, password);
        found_pages = written.page_count();
        found = written.encryption();
        if (read_back && found_pages == pages) {
            read_back(written);
        }
        if (layout && found_pages == pages && written.annotation_layout() != *layout) {
            detail = QStringLiteral("the annotations are not where they were written");
        }
    } catch (const PdfEngineError& e) {
        // The temporary file is never named to the user.
        detail = e.file_failure() ? QStringLiteral("書き込んだファイルを開けません") : e.detail();
    }
    if (found_pages != pages && detail.isEmpty()) {
        detail = QStringLiteral("%1 pages instead of %2").arg(found_pages).arg(pages);
    }
    if (!detail.isEmpty()) {
        throw safe_write::verification_failure(user_path, detail);
    }
    if (encryption && found != *encryption) {
        throw FileError(FileFailure{FileProblem::RestrictedPdf, 0, user_path});
    }
}

const QLatin1String UNIQUE_TEMP_END(".quillfern_tmp.pdf");

// ".{stem}.{32 hex digits}.quillfern_tmp.pdf": a temporary file of a save
// of `target` under a name of its own.
bool is_unique_temp_of(const QString& target, const QString& name)
{
    const QString start = QLatin1Char('.') + safe_write::stem_of(target) + QLatin1Char('.');
    if (name.size() != start.size() + 32 + UNIQUE_TEMP_END.size() || !name.startsWith(start)
        || !name.endsWith(UNIQUE_TEMP_END)) {
        return false;
    }
    for (const QChar ch : QStringView(name).mid(start.size(), 32)) {
        if (!((ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'f'))) {
            return false;
        }
    }
    return true;
}

} // namespace

QString PdfDocument::unique_temp_suffix()
{
    return QLatin1Char('.') + QUuid::createUuid().toString(QUuid::Id128) + UNIQUE_TEMP_END;
}

void PdfDocument::save(const QString& path, safe_write::Batch* batch) const
{
    const int pages = page_count();
    safe_write::Options options;
    const QString suffix = unique_temp_suffix();
    options.temp_name = [suffix](const QString& target) {
        return QLatin1Char('.') + safe_write::stem_of(target) + suffix;
    };
    options.earlier_temp = [target = safe_write::resolved_path(path)](const QString& name) {
        return is_unique_temp_of(target, name);
    };
    options.verify = [path, pages, password = m_password](const QString& temp) {
        verify_written(temp, path, pages, nullptr, password);
    };
    const auto write = [this](QIODevice& device) { write_to(device); };
    if (batch) {
        batch->add(path, options, write);
        return;
    }
    safe_write::write_file(path, options, write);
}

void PdfDocument::save_in_place(const QString& path, const QString& temp_suffix,
                                const std::function<void(const PdfDocument& written)>& read_back)
{
    struct CloseGuard {
        PdfDocument* doc;
        ~CloseGuard() { doc->close(); }
    } close_guard{this};
    const int pages = page_count();
    const PdfEncryption protection = encryption();
    const QString password = m_password; // the document is closed before the check
    // MuPDF encrypts every stream it writes, so metadata a protected file
    // keeps in clear would become unreadable.
    if (protection.encrypted
        && (protection.filter != QLatin1String("Standard") || protection.method == QLatin1String("Unknown")
            || (!protection.encrypt_metadata && holds_metadata_stream(checked(m_doc))))) {
        throw FileError(FileFailure{FileProblem::RestrictedPdf, 0, path});
    }
    safe_write::Options options;
    options.in_place = true;
    options.keep_previous = true;
    options.temp_name = [&temp_suffix](const QString& target) {
        return QLatin1Char('.') + safe_write::stem_of(target) + temp_suffix;
    };
    options.earlier_temp = [target = safe_write::resolved_path(path)](const QString& name) {
        return is_unique_temp_of(target, name);
    };
    // Written, the document numbers its objects as the file does: what was
    // written is read from it, and the file is checked for where each
    // annotation is, instead of reading every annotation again. Annotations
    // stored inline are numbered by each open document itself, and
    // appearances MuPDF made on the side keep numbers of before the write:
    // the file is read then.
    std::optional<std::vector<int>> layout;
    bool read_from_file = false;
    options.verify = [&](const QString& temp) {
        verify_written(temp, path, pages, &protection, password, read_from_file ? read_back : nullptr,
                       layout ? &*layout : nullptr);
    };
    if (path == m_read_from) {
        options.expected = m_read_as;
    }
    pdf_document* doc = checked(m_doc);
    safe_write::write_file(path, options, [&, this, doc](QIODevice& device) {
        read_from_file = bool(read_back);
        write_to(device);
        // Appearances MuPDF made for annotations without one (while a page
        // was loaded) live in a local table under numbers the write has
        // since given to other objects: such a document is read back from
        // the file.
        if (read_back && !doc->local_xref) {
            read_back(*this);
            layout = annotation_layout();
            read_from_file = !m_promoted.empty() || !layout || doc->local_xref;
            if (read_from_file) {
                layout.reset();
            }
        }
        // The file it was read from is free before it is replaced (a file
        // that is open cannot be replaced everywhere): nothing of ours may
        // keep the document, and the file, open.
        if (doc->super.refs != 1) {
            throw PdfEngineError(QStringLiteral("ValueError"),
                                 QStringLiteral("the document is still in use and cannot be replaced"));
        }
        close();
    });
}
