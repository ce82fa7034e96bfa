<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>connections</name>
    <message>
        <source>DBPath2 &quot;%1&quot; names the same database as DBPath &quot;%2&quot;: the report would list its stays and examinations twice; name the second database in DBPath2, or leave DBPath2 empty</source>
        <translation>DBPath2 «%1» указывает ту же базу данных, что и DBPath «%2»: отчёт перечислил бы её поступления и исследования дважды; укажите в DBPath2 вторую базу данных или оставьте DBPath2 пустым</translation>
    </message>
    <message>
        <source>%1 &quot;%2&quot; is a folder, not a database file; %1 must name a Firebird database file (.fdb) or a server&apos;s database</source>
        <translation>%1 «%2» — папка, а не файл базы данных; в %1 должен быть указан файл базы данных Firebird (.fdb) или база данных на сервере</translation>
    </message>
    <message>
        <source>%1 &quot;%2&quot; is a FIFO (a named pipe), not a database file; %1 must name a Firebird database file (.fdb) or a server&apos;s database</source>
        <translation>%1 «%2» — именованный канал (FIFO), а не файл базы данных; в %1 должен быть указан файл базы данных Firebird (.fdb) или база данных на сервере</translation>
    </message>
    <message>
        <source>%1 &quot;%2&quot; is a device, not a database file; %1 must name a Firebird database file (.fdb) or a server&apos;s database</source>
        <translation>%1 «%2» — устройство, а не файл базы данных; в %1 должен быть указан файл базы данных Firebird (.fdb) или база данных на сервере</translation>
    </message>
    <message>
        <source>the database file &quot;%1&quot; is open in another program; an embedded database is opened by one program at a time: close the other program, or use a database server for shared use (%2)</source>
        <translation>файл базы данных «%1» открыт другой программой; встроенную базу данных открывает одна программа за раз: закройте другую программу или для совместной работы используйте сервер баз данных (%2)</translation>
    </message>
    <message>
        <source>the database %1 &quot;%2&quot; has no table %3: it is not a database of this program&apos;s schema, or %1 names the wrong database (%4)</source>
        <translation>в базе данных %1 «%2» нет таблицы %3: это база данных другой схемы, или в %1 указана не та база данных (%4)</translation>
    </message>
    <message>
        <source>The database server did not answer within %1 s (%2)</source>
        <translation>Сервер баз данных не ответил за %1 с (%2)</translation>
    </message>
    <message>
        <source>The connection to the database %1 &quot;%2&quot; was lost: %3</source>
        <translation>Связь с базой данных %1 «%2» потеряна: %3</translation>
    </message>
</context>
<context>
    <name>export</name>
    <message>
        <source>%1: &quot;%2&quot; is not a date of the form YYYY-MM-DD</source>
        <translation>%1: «%2» не дата вида ГГГГ-ММ-ДД (YYYY-MM-DD)</translation>
    </message>
    <message>
        <source>--basis: &quot;%1&quot; is neither admission nor discharge</source>
        <translation>--basis: «%1» — ни admission (по дате поступления), ни discharge (по дате выписки)</translation>
    </message>
    <message>
        <source>--row-limit: &quot;%1&quot; is not a row number</source>
        <translation>--row-limit: «%1» не номер строки</translation>
    </message>
    <message>
        <source>%1 needs a value</source>
        <translation>у %1 нет значения</translation>
    </message>
    <message>
        <source>unknown option &quot;%1&quot;</source>
        <translation>неизвестный параметр «%1»</translation>
    </message>
    <message>
        <source>unexpected argument &quot;%1&quot;</source>
        <translation>лишний аргумент «%1»</translation>
    </message>
    <message>
        <source>--basis is missing (admission or discharge)</source>
        <translation>не задан --basis (admission — по дате поступления, discharge — по дате выписки)</translation>
    </message>
    <message>
        <source>--from is missing (the first day, YYYY-MM-DD)</source>
        <translation>не задан --from (первый день периода, ГГГГ-ММ-ДД)</translation>
    </message>
    <message>
        <source>--to is missing (the last day, YYYY-MM-DD)</source>
        <translation>не задан --to (последний день периода, ГГГГ-ММ-ДД)</translation>
    </message>
    <message>
        <source>--output is missing (the file to write)</source>
        <translation>не задан --output (файл, в который записать отчёт)</translation>
    </message>
    <message>
        <source>--output: &quot;%1&quot; must end in .xlsx, .ods or .xls</source>
        <translation>--output: имя «%1» должно оканчиваться на .xlsx, .ods или .xls</translation>
    </message>
    <message>
        <source>Usage: lpu-report-export --basis admission|discharge --from YYYY-MM-DD --to YYYY-MM-DD
                         --output FILE [--settings FILE] [--template FILE] [--via-office]

Makes the manager&apos;s report for a period without a window: connects the databases named in
the settings, fills the sheets &quot;Принятые&quot;, &quot;Доп исследования&quot; and &quot;Лаборатория&quot; of a
workbook made from the template and stores it as FILE.

  --basis admission|discharge  choose and order the hospital stays by admission date or by
                               discharge date
  --from YYYY-MM-DD            the first day of the period (included)
  --to YYYY-MM-DD              the last day of the period (included); a last day before the
                               first gives the sheets&apos; headers only
  --output FILE                the workbook to write; its extension names the format:
                               .xlsx, .ods or .xls. FILE appears (or is replaced) only when
                               the whole report succeeded
  --settings FILE              the settings file (default: Reg.INI beside the program)
  --template FILE              the template (default: &quot;Отчёт ЛПУ.xlt&quot; beside the program)
  --via-office                 write an .xlsx file through LibreOffice too; without it .xlsx
                               is written by the program itself and only .ods and .xls
                               start LibreOffice
  --help                       this text

Dates in the sheets follow the locale (LC_ALL, LC_TIME, LANG). While it works, the program
shows the rows of each sheet on standard error when that is a terminal.

Exit status: 0 done, 1 the report failed (the reason on standard error), 2 a wrong command line.
</source>
        <translation>Запуск: lpu-report-export --basis admission|discharge --from ГГГГ-ММ-ДД --to ГГГГ-ММ-ДД
                         --output ФАЙЛ [--settings ФАЙЛ] [--template ФАЙЛ] [--via-office]

Составляет отчёт для руководителя за период без окна: подключает базы данных, названные в
настройках, заполняет листы &quot;Принятые&quot;, &quot;Доп исследования&quot; и &quot;Лаборатория&quot; книги,
сделанной по шаблону, и сохраняет её как ФАЙЛ.

  --basis admission|discharge  отбирать и упорядочивать госпитализации по дате поступления
                               (admission) или по дате выписки (discharge)
  --from ГГГГ-ММ-ДД            первый день периода (включительно)
  --to ГГГГ-ММ-ДД              последний день периода (включительно); если он раньше
                               первого, на листах будут только заголовки
  --output ФАЙЛ                книга, которую записать; формат задаёт расширение:
                               .xlsx, .ods или .xls. ФАЙЛ появляется (или заменяется) только
                               когда весь отчёт составлен
  --settings ФАЙЛ              файл настроек (по умолчанию Reg.INI рядом с программой)
  --template ФАЙЛ              шаблон (по умолчанию &quot;Отчёт ЛПУ.xlt&quot; рядом с программой)
  --via-office                 записывать и .xlsx через LibreOffice; без этого .xlsx
                               программа пишет сама, а LibreOffice запускают только
                               .ods и .xls
  --help                       эта справка

Даты на листах следуют локали (LC_ALL, LC_TIME, LANG). Во время работы программа показывает
число строк каждого листа в стандартном потоке ошибок, если это терминал.

Код выхода: 0 готово, 1 отчёт не составлен (причина в стандартном потоке ошибок),
2 ошибка в командной строке.
</translation>
    </message>
    <message>
        <source>the main database (%1 &quot;%2&quot;)</source>
        <translation>основной базе данных (%1 «%2»)</translation>
    </message>
    <message>
        <source>the second database (%1 &quot;%2&quot;)</source>
        <translation>второй базе данных (%1 «%2»)</translation>
    </message>
    <message>
        <source>the laboratory database (%1 &quot;%2&quot;)</source>
        <translation>лабораторной базе данных (%1 «%2»)</translation>
    </message>
    <message>
        <source>cannot connect %1: %2</source>
        <translation>не удалось подключиться к %1: %2</translation>
    </message>
    <message>
        <source>no settings file &quot;%1&quot;</source>
        <translation>нет файла настроек «%1»</translation>
    </message>
    <message>
        <source>--output: &quot;%1&quot; is a folder; name the file to write</source>
        <translation>--output: «%1» — папка; укажите файл, в который записать отчёт</translation>
    </message>
    <message>
        <source>there is no space left on the disk of the folder &quot;%1&quot; (%2 MB free): the report was not written; free some space or choose another folder</source>
        <translation>на диске папки «%1» не осталось места (свободно %2 МБ): отчёт не записан; освободите место или выберите другую папку</translation>
    </message>
    <message>
        <source>cannot put the report in place as &quot;%1&quot;: %2</source>
        <translation>не удалось поставить отчёт на место как «%1»: %2</translation>
    </message>
    <message>
        <source>Try &quot;%1 --help&quot;.</source>
        <translation>Справка: «%1 --help».</translation>
    </message>
    <message>
        <source>the report failed with an unknown error</source>
        <translation>отчёт не составлен из-за неизвестной ошибки</translation>
    </message>
    <message>
        <source>cannot write into the folder &quot;%1&quot;: %2</source>
        <translation>не удалось записать в папку «%1»: %2</translation>
    </message>
    <message>
        <source>%1: %2 rows</source>
        <translation>%1: строк: %2</translation>
    </message>
    <message>
        <source>stopped by SIG%1; no report was written</source>
        <translation>остановлено сигналом SIG%1; отчёт не записан</translation>
    </message>
    <message>
        <source>the settings file &quot;%1&quot; is not a regular file</source>
        <translation>файл настроек «%1» — не обычный файл</translation>
    </message>
    <message>
        <source>--output: &quot;%1&quot; exists and is read-only, so it is not replaced; make it writable (chmod u+w) or choose another file</source>
        <translation>--output: файл «%1» уже есть и доступен только для чтения, поэтому он не заменяется; разрешите запись в него (chmod u+w) или выберите другой файл</translation>
    </message>
    <message>
        <source>--output: &quot;%1&quot; belongs to another user, and in the folder &quot;%2&quot; only a file&apos;s owner may replace it; choose another file</source>
        <translation>--output: файл «%1» принадлежит другому пользователю, а в папке «%2» заменить файл может только его владелец; выберите другой файл</translation>
    </message>
    <message>
        <source>warning: sheet &quot;%1&quot;, row %2, column %3: a text of %4 characters is cut to the %5 a cell holds</source>
        <translation>предупреждение: лист «%1», строка %2, столбец %3: текст из %4 символов обрезан до %5, больше ячейка не вмещает</translation>
    </message>
</context>
<context>
    <name>settings</name>
    <message>
        <source>no settings file was read</source>
        <translation>файл настроек не прочитан</translation>
    </message>
    <message>
        <source>the settings file &quot;%1&quot; is not a regular file</source>
        <translation>файл настроек «%1» — не обычный файл</translation>
    </message>
    <message>
        <source>there is no settings file &quot;%1&quot;</source>
        <translation>нет файла настроек «%1»</translation>
    </message>
    <message>
        <source>the settings file &quot;%1&quot; has no section [options] with DBPath</source>
        <translation>в файле настроек «%1» нет раздела [options] с DBPath</translation>
    </message>
    <message>
        <source>the settings file &quot;%1&quot; has no DBPath in [options]</source>
        <translation>в файле настроек «%1» нет DBPath в разделе [options]</translation>
    </message>
    <message>
        <source>cannot read the password file &quot;%1&quot; (DBPasswordFile): %2</source>
        <translation>не удалось прочитать файл пароля «%1» (DBPasswordFile): %2</translation>
    </message>
    <message>
        <source>the password file &quot;%1&quot; (DBPasswordFile) is a folder, not a regular file; name a file whose first line is the password</source>
        <translation>файл пароля «%1» (DBPasswordFile) — папка, а не обычный файл; укажите файл, в первой строке которого записан пароль</translation>
    </message>
    <message>
        <source>the password file &quot;%1&quot; (DBPasswordFile) is not a regular file (a device or a FIFO); name a file whose first line is the password</source>
        <translation>файл пароля «%1» (DBPasswordFile) — не обычный файл (устройство или именованный канал); укажите файл, в первой строке которого записан пароль</translation>
    </message>
    <message>
        <source>the password file &quot;%1&quot; may be read by other users (mode %2); leave it to its owner only: chmod 600 &quot;%1&quot;</source>
        <translation>файл пароля «%1» доступен другим пользователям (права %2); оставьте его только владельцу: chmod 600 «%1»</translation>
    </message>
    <message>
        <source>the password file &quot;%1&quot; cannot be read by the user who runs the program (%2); it must belong to that user and be readable by its owner only (chmod 600)</source>
        <translation>файл пароля «%1» не может прочитать пользователь, от имени которого запущена программа (%2); файл должен принадлежать этому пользователю и быть доступен только владельцу (chmod 600)</translation>
    </message>
    <message>
        <source>the password file &quot;%1&quot; is in UTF-16; save it as plain text (UTF-8), the password on its first line</source>
        <translation>файл пароля «%1» записан в UTF-16; сохраните его как обычный текст (UTF-8), пароль в первой строке</translation>
    </message>
    <message>
        <source>the password file &quot;%1&quot; has no password: its first line is empty; put the password on the first line</source>
        <translation>в файле пароля «%1» нет пароля: его первая строка пуста; запишите пароль в первую строку</translation>
    </message>
</context>
</TS>
