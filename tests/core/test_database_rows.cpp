// Snapshots of catalogue rows and bringing them back: every operation undone
// and redone gives the catalogue's exact rows back (ids, memberships, times),
// and a restore that would land on something else changes nothing.

#include "core/database.h"
#include "database_test_util.h"
#include "support/temp_home.h"

#include <QtTest>
#include <functional>
#include <memory>

namespace {

// The catalogue every case starts from: desk "work" with a folder holding a
// tagged document, a stack of three, two loose documents and an empty
// folder; a second desk "other" with one document.
struct Layout {
    // Zero means the row is not built yet; build() fills in each id. The cases take the ids from
    // here rather than from constants, apart from the outside SQL in the refusal cases.
    qint64 work = 0;
    qint64 other = 0;
    qint64 folder = 0;
    qint64 empty_folder = 0;
    qint64 in_folder = 0;
    qint64 stack = 0;
    QList<qint64> members;
    qint64 loose1 = 0;
    qint64 loose2 = 0;
    qint64 elsewhere = 0;
};

// What an operation touches: the rows named before it runs. It returns the
// rows it creates.
struct Step {
    // Must name each existing row that run changes or deletes, because the snapshots are taken
    // from this list. A row left out would keep its new state after the undo, and the comparison
    // with the starting catalogue would fail.
    QList<qint64> items;
    // Desks whose own rows change. The test methods add the items of these desks to the list
    // above, so a desk case can leave items empty.
    QList<qint64> desks;
    // Ids of new rows are not known until the operation has run, so they come back as the result
    // and are added to the second snapshot. The database is passed in because each case opens its
    // own.
    std::function<QList<qint64>(Database&)> run;
};

using StepOf = std::function<Step(const Layout&)>;

} // namespace

// Lets a StepOf be stored as a test table column and fetched again with QFETCH. The macro has to
// stand outside any namespace, hence its place after the anonymous one.
Q_DECLARE_METATYPE(StepOf)

class TestDatabaseRows : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void undo_and_redo_give_exact_rows_data();
    void undo_and_redo_give_exact_rows();
    void restore_refuses_what_is_not_there_data();
    void restore_refuses_what_is_not_there();
    void restore_keeps_changes_to_other_columns();
    void snapshot_leaves_out_missing_rows();

private:
    // Adds a document at the top level of the desk, or in the folder when one is given.
    qint64 doc(qint64 desk, std::optional<qint64> folder = std::nullopt);
    void build();
    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<Database> m_db;
    QString m_path;
    // Filled anew by build() before each case, so ids from one case must not be kept for the next.
    Layout m_at;
    int m_files = 0;
};

void TestDatabaseRows::init()
{
    // The home has to exist first, since the database path lies inside it. Resetting the counter
    // before build() makes the names start at "doc 1" in each case, which the SQL in the refusal
    // cases relies on.
    m_home = std::make_unique<TempHome>();
    m_path = m_home->file("quillfern.db");
    m_db = std::make_unique<Database>(m_path);
    m_files = 0;
    build();
}

void TestDatabaseRows::cleanup()
{
    // The database goes before the home that contains its file, so the directory is not removed
    // under an open database.
    m_db.reset();
    m_home.reset();
}

qint64 TestDatabaseRows::doc(qint64 desk, std::optional<qint64> folder)
{
    // The counter feeds both path and name, so no two documents in a case share them: the fifth
    // call gives /docs/5.pdf and "doc 5".
    ++m_files;
    return m_db->add_document(desk, folder, QStringLiteral("/docs/%1.pdf").arg(m_files),
                              QStringLiteral("doc %1").arg(m_files), 7 + m_files, 9);
}

void TestDatabaseRows::build()
{
    // The order of calls fixes the ids and names. Folders, documents and stacks share one id
    // sequence: folders 1 and 2, in_folder 3, members 4 to 6, stack 7, loose1 8, loose2 9,
    // elsewhere 10. Adding or moving a call here shifts them and breaks the SQL of the refusal
    // cases.
    Layout& at = m_at;
    at.work = m_db->add_desk("work");
    at.other = m_db->add_desk("other");
    at.folder = m_db->add_folder(at.work, std::nullopt, "案件", "#efd89a", 300, 40);
    at.empty_folder = m_db->add_folder(at.work, std::nullopt, "空", "#efd89a", 500, 40);
    at.in_folder = doc(at.work, at.folder);
    // Gives the row values in many columns, so that deleting it and bringing it back shows whether
    // each of them survives.
    m_db->update_item(at.in_folder, {{"tags", "契約, 2024"}, {"memo", "原本"}, {"color_label", "#ff0000"},
                                     {"favorite", 1}, {"important", 1}});
    // A braced list is evaluated from left to right, so the members are "doc 2", "doc 3" and "doc
    // 4" in that order.
    at.members = {doc(at.work), doc(at.work), doc(at.work)};
    m_db->update_item(at.members[1], {{"tags", "束"}, {"unread", 1}});
    at.stack = m_db->create_stack(at.work, std::nullopt, at.members, "束", 100, 200);
    at.loose1 = doc(at.work);
    at.loose2 = doc(at.work);
    // A scale set beforehand means that undoing the resize case has to return to 1.7, not merely
    // to whatever a new document starts with.
    m_db->update_scale(at.loose2, 1.7);
    at.elsewhere = doc(at.other);
}

void TestDatabaseRows::undo_and_redo_give_exact_rows_data()
{
    // The table is filled before init() has run for its rows, so no ids exist yet. Each row
    // therefore stores a function that builds its Step later from the finished layout. The inner
    // lambda captures by value and so keeps its own copy of the layout.
    QTest::addColumn<StepOf>("step");
    const auto none = [](Database&) { return QList<qint64>(); };

    QTest::newRow("move") << StepOf([=](const Layout& at) {
        return Step{{at.loose1}, {}, [=](Database& db) {
                        db.update_position(at.loose1, 600, 700);
                        return none(db);
                    }};
    });
    QTest::newRow("resize") << StepOf([=](const Layout& at) {
        return Step{{at.loose1, at.loose2}, {}, [=](Database& db) {
                        db.update_scale(at.loose1, 2.5);
                        db.update_scale(at.loose2, 0.45);
                        return none(db);
                    }};
    });
    QTest::newRow("properties") << StepOf([=](const Layout& at) {
        return Step{{at.in_folder}, {}, [=](Database& db) {
                        db.update_item(at.in_folder, {{"display_name", "新しい名前"}, {"tags", ""},
                                                      {"memo", "x"}, {"favorite", 0}});
                        return none(db);
                    }};
    });
    // The row has to return with its folder, tags, memo, colour and flags, under the same id.
    QTest::newRow("delete tagged document in folder") << StepOf([=](const Layout& at) {
        return Step{{at.in_folder}, {}, [=](Database& db) {
                        db.delete_item(at.in_folder);
                        return none(db);
                    }};
    });
    // Takes the middle of three members, so two stay behind. The stack and the other members are
    // not named, so their rows must come through the delete and the undo as they were.
    QTest::newRow("delete stack member") << StepOf([=](const Layout& at) {
        return Step{{at.members[1]}, {}, [=](Database& db) {
                        db.delete_item(at.members[1]);
                        return none(db);
                    }};
    });
    // Four operations undone as one restore: a document in a folder, a loose one, a folder and a
    // stack. The members are named along with the stack because unstacking ends their memberships.
    QTest::newRow("delete mixed") << StepOf([=](const Layout& at) {
        return Step{{at.in_folder, at.loose1, at.empty_folder, at.stack, at.members[0], at.members[1],
                     at.members[2]},
                    {},
                    [=](Database& db) {
                        db.delete_item(at.in_folder);
                        db.delete_item(at.loose1);
                        db.delete_empty_folder(at.empty_folder);
                        db.unstack(at.stack);
                        return none(db);
                    }};
    });
    QTest::newRow("unstack") << StepOf([=](const Layout& at) {
        QList<qint64> items = at.members;
        items << at.stack;
        return Step{items, {}, [=](Database& db) {
                        db.unstack(at.stack);
                        return none(db);
                    }};
    });
    // The members are given as loose2, loose1, the reverse of their id order, so a restore that
    // put them in order of id would not give the same rows. The new stack is in the later snapshot
    // but not in the earlier one, so undo has to remove it and redo has to create it under the
    // same id.
    QTest::newRow("create stack") << StepOf([=](const Layout& at) {
        return Step{{at.loose1, at.loose2}, {}, [=](Database& db) {
                        return QList<qint64>{db.create_stack(at.work, std::nullopt, {at.loose2, at.loose1}, "新",
                                                             50, 60)};
                    }};
    });
    // The second stack is made inside the step, so its id is returned as created. members[2]
    // changes stacks: undo must take it out of the new one and put it back in its old place in the
    // first.
    QTest::newRow("add to stack from another stack") << StepOf([=](const Layout& at) {
        return Step{{at.loose1, at.members[2]}, {}, [=](Database& db) {
                        const qint64 second = db.create_stack(at.work, std::nullopt, {at.loose1}, "二", 0, 0);
                        db.add_items_to_stack(second, {at.members[2]});
                        return QList<qint64>{second};
                    }};
    });
    // The move names just the stack and loose1, but the members are in the snapshot too, so
    // whatever the move does to their rows is undone with it.
    QTest::newRow("stack into folder") << StepOf([=](const Layout& at) {
        QList<qint64> items = at.members;
        items << at.stack << at.loose1;
        return Step{items, {}, [=](Database& db) {
                        db.move_items_to_folder(at.folder, {at.stack, at.loose1});
                        return none(db);
                    }};
    });
    // All three members leave, so the stack ends up empty. Its row is named as well, to be covered
    // by the undo whatever becomes of it.
    QTest::newRow("last members to another desk") << StepOf([=](const Layout& at) {
        QList<qint64> items = at.members;
        items << at.stack;
        return Step{items, {}, [=](Database& db) {
                        db.move_documents_to_location(at.members, at.other);
                        return none(db);
                    }};
    });
    // No existing row is touched, so the first snapshot is empty and undo comes down to removing
    // the copies. Redo has to bring them back with the ids they had.
    QTest::newRow("copy to another desk") << StepOf([=](const Layout& at) {
        return Step{{}, {}, [=](Database& db) {
                        return db.copy_documents_to_desk({at.in_folder, at.loose2}, at.other);
                    }};
    });
    QTest::newRow("rename desk") << StepOf([=](const Layout& at) {
        return Step{{}, {at.work}, [=](Database& db) {
                        db.rename_desk(at.work, "仕事");
                        db.set_desk_background(at.work, "wood");
                        return none(db);
                    }};
    });
    QTest::newRow("delete desk") << StepOf([=](const Layout& at) {
        return Step{{}, {at.work}, [=](Database& db) {
                        db.delete_desk(at.work);
                        return none(db);
                    }};
    });
}

void TestDatabaseRows::undo_and_redo_give_exact_rows()
{
    // The layout was rebuilt by init() just before, so the step gets ids that are valid in this
    // case's database.
    QFETCH(StepOf, step);
    Step s = step(m_at);
    // A desk step takes every item of the desk with it.
    for (const qint64 desk : std::as_const(s.desks))
        s.items += m_db->desk_item_ids(desk);
    // The text of the whole catalogue is the yardstick, while the snapshots cover just the named
    // rows. A change that spills over to an unnamed row therefore shows up in the comparison.
    const QString start = catalogue_rows(m_path);
    const CatalogueRows before = m_db->snapshot_rows(s.items, s.desks);
    // Times differ from the start's once a second has passed.
    QTest::qWait(1100);
    const QList<qint64> created = s.run(*m_db);
    // The same ids as before plus the created ones. A deleted row is missing here and a created
    // one is missing from the earlier snapshot; that difference tells the restore what to insert
    // and what to remove.
    const CatalogueRows after = m_db->snapshot_rows(s.items + created, s.desks);
    const QString end = catalogue_rows(m_path);
    // Guards against a step that changes nothing, for which undo and redo would pass without
    // proving anything.
    QVERIFY(start != end);

    // The first argument is the state expected to be there now, the second the state to bring
    // about. Undo passes after, before; redo swaps them. In the move case, undo expects loose1 at
    // 600, 700 and puts it back where it was.
    QVERIFY(m_db->restore_rows(after, before));
    QCOMPARE(catalogue_rows(m_path), start);
    QVERIFY(m_db->restore_rows(before, after));
    QCOMPARE(catalogue_rows(m_path), end);
    // Twice over: the second undo finds what the first left.
    QVERIFY(m_db->restore_rows(after, before));
    QCOMPARE(catalogue_rows(m_path), start);
}

void TestDatabaseRows::restore_refuses_what_is_not_there_data()
{
    QTest::addColumn<StepOf>("step");
    QTest::addColumn<QString>("meanwhile"); // SQL run by another program between the step and its undo
    QTest::addColumn<bool>("undo");         // else: undone first, then redone

    const auto none = [](Database&) { return QList<qint64>(); };
    const StepOf move_loose1 = [=](const Layout& at) {
        return Step{{at.loose1}, {}, [=](Database& db) {
                        db.update_position(at.loose1, 1, 2);
                        return none(db);
                    }};
    };
    const StepOf delete_in_folder = [=](const Layout& at) {
        return Step{{at.in_folder}, {}, [=](Database& db) {
                        db.delete_item(at.in_folder);
                        return none(db);
                    }};
    };
    const StepOf unstack = [=](const Layout& at) {
        QList<qint64> items = at.members;
        items << at.stack;
        return Step{items, {}, [=](Database& db) {
                        db.unstack(at.stack);
                        return none(db);
                    }};
    };
    const StepOf copy = [=](const Layout& at) {
        return Step{{}, {}, [=](Database& db) { return db.copy_documents_to_desk({at.loose1}, at.other); }};
    };
    const StepOf rename_desk = [=](const Layout& at) {
        return Step{{}, {at.other}, [=](Database& db) {
                        db.rename_desk(at.other, "renamed");
                        return none(db);
                    }};
    };
    const StepOf delete_empty_folder = [=](const Layout& at) {
        return Step{{at.empty_folder}, {}, [=](Database& db) {
                        db.delete_empty_folder(at.empty_folder);
                        return none(db);
                    }};
    };
    const StepOf delete_desk = [=](const Layout& at) {
        return Step{{}, {at.other}, [=](Database& db) {
                        db.delete_desk(at.other);
                        return none(db);
                    }};
    };

    // Undo would put the old position back on loose1, whose row is gone. The literals are stored
    // as QString, which matches the column type.
    QTest::newRow("moved row deleted") << move_loose1 << "DELETE FROM documents WHERE display_name = 'doc 5'" << true;
    // The row to be inserted again names folder 1 as its parent, and that folder no longer exists.
    QTest::newRow("folder of deleted row gone")
        << delete_in_folder << "DELETE FROM documents WHERE display_name = '案件'" << true;
    // The step has already deleted in_folder; this removes the rest of desk 2 and then the desk
    // itself, so the restored row would belong to no desk.
    QTest::newRow("desk of deleted row gone")
        << delete_in_folder << "DELETE FROM documents WHERE desk_id = 2; DELETE FROM desks WHERE id = 2" << true;
    // "doc 2" is the first member. After unstacking it is free, then it joins stack 999, so giving
    // it back to the old stack would put it in two at once.
    QTest::newRow("member now in another stack")
        << unstack
        << "INSERT INTO stack_members (stack_id, member_id, position_index) "
           "SELECT 999, id, 0 FROM documents WHERE display_name = 'doc 2'"
        << true;
    // The layout's last id is 10, so the copy is the row on desk 3 with a higher one. Undo expects
    // to find it and cannot.
    QTest::newRow("copy already deleted") << copy << "DELETE FROM documents WHERE desk_id = 3 AND id > 10" << true;
    // The step renames "other" to "renamed", then desk "work" takes the name "other". Undo would
    // leave two desks with that name.
    QTest::newRow("old desk name taken")
        << rename_desk << "UPDATE desks SET name = 'other' WHERE name = 'work'" << true;
    // Here the delete is undone first, so folder 2 is back, and then loose1 is put into it. Redo
    // would delete a folder that is no longer empty.
    QTest::newRow("folder filled before redo")
        << delete_empty_folder << "UPDATE documents SET parent_folder_id = 2 WHERE display_name = 'doc 5'" << false;
    // The same for a desk: loose1 arrives on desk 3 after the undo. The snapshots do not know
    // about it, so redo would take away the desk it now sits on.
    QTest::newRow("desk filled before redo")
        << delete_desk << "UPDATE documents SET desk_id = 3 WHERE display_name = 'doc 5'" << false;
}

void TestDatabaseRows::restore_refuses_what_is_not_there()
{
    QFETCH(StepOf, step);
    QFETCH(QString, meanwhile);
    QFETCH(bool, undo);
    // The SQL above names the layout's rows: desks 2 and 3, folders 1 and 2,
    // "doc 5" is loose1, the last row of desk 3 has id 10.
    QCOMPARE(m_at.work, qint64(2));
    QCOMPARE(m_at.other, qint64(3));
    QCOMPARE(m_at.folder, qint64(1));
    QCOMPARE(m_at.empty_folder, qint64(2));
    QCOMPARE(m_at.elsewhere, qint64(10));
    QCOMPARE(m_db->get_item(m_at.loose1)->display_name, QStringLiteral("doc 5"));

    Step s = step(m_at);
    for (const qint64 desk : std::as_const(s.desks))
        s.items += m_db->desk_item_ids(desk);
    const CatalogueRows before = m_db->snapshot_rows(s.items, s.desks);
    const QList<qint64> created = s.run(*m_db);
    const CatalogueRows after = m_db->snapshot_rows(s.items + created, s.desks);
    // For the redo cases the catalogue is brought back to its starting state first, and this
    // restore has to succeed.
    if (!undo)
        QVERIFY(m_db->restore_rows(after, before));

    RawDb(m_path).exec(meanwhile);
    // Taken after the outside change, because a refused restore must leave that change in place as
    // well and not return to an earlier state.
    const QString changed = catalogue_rows(m_path);
    // The restore must report failure, and the comparison below shows that it wrote nothing before
    // giving up.
    QVERIFY(!(undo ? m_db->restore_rows(after, before) : m_db->restore_rows(before, after)));
    QCOMPARE(catalogue_rows(m_path), changed);
}

void TestDatabaseRows::restore_keeps_changes_to_other_columns()
{
    // The two snapshots differ in the position but agree on the tags, so undo has to write the
    // position back and leave the tags alone. Writing the whole old row would lose the tag added
    // in between.
    const CatalogueRows before = m_db->snapshot_rows({m_at.loose1});
    m_db->update_position(m_at.loose1, 600, 700);
    const CatalogueRows after = m_db->snapshot_rows({m_at.loose1});
    // Another program tags the card meanwhile.
    RawDb(m_path).exec(QStringLiteral("UPDATE documents SET tags = '後から' WHERE id = %1").arg(m_at.loose1));

    QVERIFY(m_db->restore_rows(after, before));
    // Read again after the restore, so both checks look at what the database now holds.
    const ItemRow row = *m_db->get_item(m_at.loose1);
    QCOMPARE(QPointF(row.x, row.y), QPointF(before.items[0].x, before.items[0].y));
    QCOMPARE(row.tags, QStringLiteral("後から"));
}

void TestDatabaseRows::snapshot_leaves_out_missing_rows()
{
    // Asks for one item twice, along with an item and a desk that do not exist. Unknown ids are
    // skipped without an error and the repeated one counts once, leaving one item and one desk.
    const CatalogueRows rows = m_db->snapshot_rows({m_at.members[0], 9999, m_at.members[0]}, {m_at.work, 77});
    QCOMPARE(rows.items.size(), 1);
    QCOMPARE(rows.desks.size(), 1);
    // The member's own membership, once.
    QCOMPARE(rows.memberships, (QList<StackMemberRow>{{m_at.stack, m_at.members[0], 0}}));
}

QTEST_GUILESS_MAIN(TestDatabaseRows)
#include "test_database_rows.moc"
