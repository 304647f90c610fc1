// Opening any bytes as the catalogue: either it opens and every desk and
// level can be listed, or it fails with the catalogue's own error.
#include "fuzz_support.h"

#include "core/database.h"

using namespace fuzz_support;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    clear_scratch();
    const QString path = scratch() + QStringLiteral("/catalogue.sqlite3");
    write_bytes(path, bytes_of(data, size));
    try {
        Database db(path);
        for (const DeskRow& desk : db.list_desks()) {
            db.list_items(desk.id, std::nullopt);
            for (const ItemRow& folder : db.list_folders(desk.id)) {
                db.list_items(desk.id, folder.id);
            }
            db.distinct_tags(desk.id);
        }
    } catch (const DatabaseError&) {
    }
    return 0;
}
