#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// One row of the `documents` table.
struct ItemRow {
    qint64 id = 0;
    QString file_path;
    QString display_name;
    double x = 40.0;
    double y = 40.0;
    double scale = 1.0;
    QString created_at;
    qint64 desk_id = 1;
    QString item_type = QStringLiteral("document"); // "document", "folder" or "stack"
    std::optional<qint64> parent_folder_id;
    std::optional<qint64> stack_id;
    double z = 0.0;
    QString tags;
    QString memo;
    QString color_label;
    int favorite = 0;
    int important = 0;
    int unread = 0;
    std::optional<QString> updated_at;
};

// One row of the `desks` table.
struct DeskRow {
    qint64 id = 0;
    QString name;
    QString background = QStringLiteral("beige");
    QString created_at;
};
