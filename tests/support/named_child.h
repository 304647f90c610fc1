#pragma once

// Finds a window's widget, action or menu by its object name, the way a
// script drives the program: tests do not reach into the window's members.

#include <QObject>
#include <QString>
#include <QtGlobal>

// The descendant of `root` of type T called `name`; stops the run with a
// message when there is none.
template <typename T>
T* named_child(const QObject& root, const char* name)
{
    T* found = root.findChild<T*>(QString::fromLatin1(name));
    if (!found) {
        qFatal("no %s called \"%s\"", T::staticMetaObject.className(), name);
    }
    return found;
}
