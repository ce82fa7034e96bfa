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
    <message>
        <source>The database server of %1 &quot;%2&quot; cannot be reached (%3); check that the server is running, that this computer reaches it over the network, and the name in the settings</source>
        <translation>Сервер базы данных %1 «%2» недоступен (%3); проверьте, что сервер запущен, что этот компьютер связан с ним по сети и что имя в настройках верно</translation>
    </message>
    <message>
        <source>The database server of %1 &quot;%2&quot; did not answer within %3 s, so the wait was ended and the connection closed; check that the server is running and reachable</source>
        <translation>Сервер базы данных %1 «%2» не ответил за %3 с, поэтому ожидание прервано и соединение закрыто; проверьте, что сервер запущен и доступен</translation>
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
        <source>the main database (%1 &quot;%2&quot;)</source>
        <translation>к основной базе данных (%1 «%2»)</translation>
    </message>
    <message>
        <source>the second database (%1 &quot;%2&quot;)</source>
        <translation>ко второй базе данных (%1 «%2»)</translation>
    </message>
    <message>
        <source>the laboratory database (%1 &quot;%2&quot;)</source>
        <translation>к лабораторной базе данных (%1 «%2»)</translation>
    </message>
    <message>
        <source>cannot connect %1: %2</source>
        <translation>не удалось подключиться %1: %2</translation>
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
    <message>
        <source>--server-wait: &quot;%1&quot; is not a number of seconds from 1 to 86400</source>
        <translation>--server-wait: «%1» — не число секунд от 1 до 86400</translation>
    </message>
    <message>
        <source>Usage: lpu-report-export --basis admission|discharge --from YYYY-MM-DD --to YYYY-MM-DD
                         --output FILE [--settings FILE] [--template FILE] [--via-office]
                         [--server-wait SECONDS]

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
  --server-wait SECONDS        how long one call waits for a database server&apos;s answer
                               (default 600: a long statement on a big server is not a
                               frozen one); past it the run ends with exit status 1
  --help                       this text

Dates in the sheets follow the locale (LC_ALL, LC_TIME, LANG). While it works, the program
shows the rows of each sheet on standard error when that is a terminal.

Exit status: 0 done, 1 the report failed (the reason on standard error), 2 a wrong command line.
</source>
        <translation>Запуск: lpu-report-export --basis admission|discharge --from ГГГГ-ММ-ДД --to ГГГГ-ММ-ДД
                         --output ФАЙЛ [--settings ФАЙЛ] [--template ФАЙЛ] [--via-office]
                         [--server-wait СЕКУНДЫ]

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
  --server-wait СЕКУНДЫ        сколько один вызов ждёт ответа сервера баз данных
                               (по умолчанию 600: долгий запрос на большом сервере ещё не
                               зависание); после этого работа кончается с кодом выхода 1
  --help                       эта справка

Даты на листах следуют локали (LC_ALL, LC_TIME, LANG). Во время работы программа показывает
число строк каждого листа в стандартном потоке ошибок, если это терминал.

Код выхода: 0 готово, 1 отчёт не составлен (причина в стандартном потоке ошибок),
2 ошибка в командной строке.
</translation>
    </message>
</context>
<context>
    <name>office</name>
    <message>
        <source>Opening the template &quot;%1&quot;</source>
        <translation>Открытие шаблона «%1»</translation>
    </message>
    <message>
        <source>%1: LibreOffice cannot open it as a spreadsheet</source>
        <translation>%1: LibreOffice не может открыть его как электронную таблицу</translation>
    </message>
    <message>
        <source>Activating the sheet &quot;%1&quot;</source>
        <translation>Переход на лист «%1»</translation>
    </message>
    <message>
        <source>No cell at row %1, column %2</source>
        <translation>Нет ячейки в строке %1, столбце %2</translation>
    </message>
    <message>
        <source>Writing a cell</source>
        <translation>Запись ячейки</translation>
    </message>
    <message>
        <source>Cannot store the workbook as &quot;%1&quot;: the name must end in .xlsx, .ods or .xls</source>
        <translation>Не удалось сохранить книгу как «%1»: имя должно оканчиваться на .xlsx, .ods или .xls</translation>
    </message>
    <message>
        <source>Storing the workbook as &quot;%1&quot;</source>
        <translation>Сохранение книги как «%1»</translation>
    </message>
    <message>
        <source>Reading the sheet &quot;%1&quot;</source>
        <translation>Чтение листа «%1»</translation>
    </message>
    <message>
        <source>Pointing the charts of the sheet &quot;%1&quot;</source>
        <translation>Настройка диаграмм листа «%1»</translation>
    </message>
    <message>
        <source>Showing the workbook</source>
        <translation>Показ книги</translation>
    </message>
    <message>
        <source>Reading the workbook</source>
        <translation>Чтение книги</translation>
    </message>
    <message>
        <source>Reading the active sheet</source>
        <translation>Чтение активного листа</translation>
    </message>
    <message>
        <source>The workbook is no longer open</source>
        <translation>Книга уже закрыта</translation>
    </message>
    <message>
        <source>Writing cells</source>
        <translation>Запись ячеек</translation>
    </message>
    <message>
        <source>Activating a sheet</source>
        <translation>Переход на лист</translation>
    </message>
    <message>
        <source>Reading the sheets of the workbook</source>
        <translation>Чтение листов книги</translation>
    </message>
    <message>
        <source>The workbook has no sheet &quot;%1&quot;</source>
        <translation>В книге нет листа «%1»</translation>
    </message>
    <message>
        <source>Not a LibreOffice workbook</source>
        <translation>Это не книга LibreOffice</translation>
    </message>
    <message>
        <source>Cannot start LibreOffice (%1): %2</source>
        <translation>Не удалось запустить LibreOffice (%1): %2</translation>
    </message>
    <message>
        <source>Cannot make a profile folder for LibreOffice: %1</source>
        <translation>Не удалось создать папку профиля LibreOffice: %1</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 с</translation>
    </message>
    <message>
        <source>%1 ms</source>
        <translation>%1 мс</translation>
    </message>
    <message>
        <source>%1: LibreOffice stopped answering (no answer within %2) and has been ended</source>
        <translation>%1: LibreOffice перестал отвечать (нет ответа за %2) и был завершён</translation>
    </message>
    <message>
        <source>LibreOffice is not installed: cannot run &quot;%1&quot;</source>
        <translation>LibreOffice не установлен: не удалось запустить «%1»</translation>
    </message>
    <message>
        <source>Cannot load the UNO runtime of LibreOffice: %1</source>
        <translation>Не удалось загрузить среду UNO LibreOffice: %1</translation>
    </message>
    <message>
        <source>LibreOffice ended before it accepted a connection</source>
        <translation>LibreOffice завершился, не приняв подключения</translation>
    </message>
    <message>
        <source>The start of LibreOffice was stopped</source>
        <translation>Запуск LibreOffice остановлен</translation>
    </message>
    <message>
        <source>LibreOffice did not accept a connection within %1</source>
        <translation>LibreOffice не принял подключения за %1</translation>
    </message>
    <message>
        <source>Cannot connect to LibreOffice: %1</source>
        <translation>Не удалось подключиться к LibreOffice: %1</translation>
    </message>
    <message>
        <source>Checking the connection to LibreOffice</source>
        <translation>Проверка связи с LibreOffice</translation>
    </message>
    <message>
        <source>%1: the LibreOffice instance has ended</source>
        <translation>%1: LibreOffice уже завершён</translation>
    </message>
    <message>
        <source>%1: LibreOffice has ended unexpectedly</source>
        <translation>%1: LibreOffice неожиданно завершился</translation>
    </message>
    <message>
        <source>the office reported an error without a text</source>
        <translation>офисный пакет сообщил об ошибке без текста</translation>
    </message>
    <message>
        <source>Not a usable file path: &quot;%1&quot;</source>
        <translation>Непригодный путь к файлу: «%1»</translation>
    </message>
    <message>
        <source>The template &quot;%1&quot; does not exist</source>
        <translation>Шаблон «%1» не найден</translation>
    </message>
    <message>
        <source>The workbook &quot;%1&quot; does not exist</source>
        <translation>Книга «%1» не найдена</translation>
    </message>
    <message>
        <source>The template &quot;%1&quot; cannot be read</source>
        <translation>Шаблон «%1» не удаётся прочитать</translation>
    </message>
    <message>
        <source>The workbook &quot;%1&quot; cannot be read</source>
        <translation>Книгу «%1» не удаётся прочитать</translation>
    </message>
    <message>
        <source>Reading the workbook &quot;%1&quot;</source>
        <translation>Чтение книги «%1»</translation>
    </message>
    <message>
        <source>LibreOffice cannot open &quot;%1&quot; as a spreadsheet</source>
        <translation>LibreOffice не может открыть «%1» как электронную таблицу</translation>
    </message>
    <message>
        <source>The template &quot;%1&quot; is not a regular file</source>
        <translation>Шаблон «%1» — не обычный файл</translation>
    </message>
    <message>
        <source>The workbook &quot;%1&quot; is not a regular file</source>
        <translation>Книга «%1» — не обычный файл</translation>
    </message>
    <message>
        <source>Not a LibreOffice instance</source>
        <translation>Это не экземпляр LibreOffice</translation>
    </message>
</context>
<context>
    <name>report</name>
    <message>
        <source>the sheet &quot;%1&quot; has reached row %2 for this period, but a sheet of the spreadsheet holds %3 rows</source>
        <translation>лист «%1» за этот период дошёл до строки %2, а лист электронной таблицы вмещает %3 строк</translation>
    </message>
    <message>
        <source>the sheet &quot;%1&quot; has reached row %2 for this period, but a sheet of an %3 file holds %4 rows</source>
        <translation>лист «%1» за этот период дошёл до строки %2, а лист файла %3 вмещает %4 строк</translation>
    </message>
    <message>
        <source>; an .xlsx file holds %1</source>
        <translation>; файл .xlsx вмещает %1</translation>
    </message>
    <message>
        <source>No workbook is open</source>
        <translation>Ни одна книга не открыта</translation>
    </message>
    <message>
        <source>The spreadsheet application is not started</source>
        <translation>Приложение электронных таблиц не запущено</translation>
    </message>
    <message>
        <source>the sheet &quot;%1&quot; would hold %2 rows for this period, to row %3, but a sheet of the spreadsheet holds %4 rows</source>
        <translation>лист «%1» за этот период занял бы %2 строк, до строки %3, а лист электронной таблицы вмещает %4 строк</translation>
    </message>
    <message>
        <source>the sheet &quot;%1&quot; would hold %2 rows for this period, to row %3, but a sheet of an %4 file holds %5 rows</source>
        <translation>лист «%1» за этот период занял бы %2 строк, до строки %3, а лист файла %4 вмещает %5 строк</translation>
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
<context>
    <name>window</name>
    <message>
        <source>Unknown error</source>
        <translation>Неизвестная ошибка</translation>
    </message>
    <message>
        <source>Reconnecting to the database %1…</source>
        <translation>Восстановление подключения к базе данных %1…</translation>
    </message>
    <message>
        <source>No connection to the database %1</source>
        <translation>Нет подключения к базе данных %1</translation>
    </message>
</context>
<context>
    <name>xlsx</name>
    <message>
        <source>Cannot make a temporary file in %1 for a sheet</source>
        <translation>Не удалось создать временный файл листа в %1</translation>
    </message>
    <message>
        <source>Cannot start compressing a sheet</source>
        <translation>Не удалось начать сжатие листа</translation>
    </message>
    <message>
        <source>Cannot write a sheet&apos;s temporary file</source>
        <translation>Не удалось записать временный файл листа</translation>
    </message>
    <message>
        <source>Compressing a sheet failed</source>
        <translation>Сжатие листа не удалось</translation>
    </message>
    <message>
        <source>Cannot write a sheet&apos;s temporary file (is the disk full?)</source>
        <translation>Не удалось записать временный файл листа (диск заполнен?)</translation>
    </message>
    <message>
        <source>Cannot write the workbook &quot;%1&quot;: %2</source>
        <translation>Не удалось записать книгу «%1»: %2</translation>
    </message>
    <message>
        <source>is no worksheet</source>
        <translation>не является листом</translation>
    </message>
    <message>
        <source>has its cell data twice</source>
        <translation>содержит данные ячеек дважды</translation>
    </message>
    <message>
        <source>The template&apos;s sheet &quot;%1&quot; (%2) %3</source>
        <translation>Лист шаблона «%1» (%2) %3</translation>
    </message>
    <message>
        <source>has a row numbered &quot;%1&quot; (rows are 1 to %2)</source>
        <translation>содержит строку с номером «%1» (строки нумеруются от 1 до %2)</translation>
    </message>
    <message>
        <source>has a row past row %1</source>
        <translation>содержит строку после строки %1</translation>
    </message>
    <message>
        <source>has row %1 twice</source>
        <translation>содержит строку %1 дважды</translation>
    </message>
    <message>
        <source>has row %1 after row %2: its rows must be in ascending order</source>
        <translation>содержит строку %1 после строки %2: строки должны идти по возрастанию</translation>
    </message>
    <message>
        <source>has in row %1 a cell named &quot;%2&quot;</source>
        <translation>содержит в строке %1 ячейку с именем «%2»</translation>
    </message>
    <message>
        <source>has in row %1 the cell %2</source>
        <translation>содержит в строке %1 ячейку %2</translation>
    </message>
    <message>
        <source>has in row %1 a cell past the last column</source>
        <translation>содержит в строке %1 ячейку за последним столбцом</translation>
    </message>
    <message>
        <source>has in row %1 the cell %2 twice</source>
        <translation>содержит в строке %1 ячейку %2 дважды</translation>
    </message>
    <message>
        <source>has in row %1 the cell %2 after a cell further right: a row&apos;s cells must be in ascending order</source>
        <translation>содержит в строке %1 ячейку %2 после ячейки правее: ячейки строки должны идти по возрастанию</translation>
    </message>
    <message>
        <source>Row %1 comes after row %2: this writer takes a sheet&apos;s rows from top to bottom, at most %3 rows back</source>
        <translation>Строка %1 идёт после строки %2: строки листа записываются сверху вниз, не более чем на %3 строк назад</translation>
    </message>
    <message>
        <source>The workbook was stored: no more cells can be written to it</source>
        <translation>Книга уже сохранена: записывать в неё ячейки больше нельзя</translation>
    </message>
    <message>
        <source>The template&apos;s part xl/styles.xml holds no cell formats</source>
        <translation>В части шаблона xl/styles.xml нет форматов ячеек</translation>
    </message>
    <message>
        <source>The template&apos;s part xl/styles.xml has no cell formats</source>
        <translation>В части шаблона xl/styles.xml нет форматов ячеек</translation>
    </message>
    <message>
        <source>The template &quot;%1&quot; is no .xlsx package: it has no [Content_Types].xml</source>
        <translation>Шаблон «%1» — не пакет .xlsx: в нём нет [Content_Types].xml</translation>
    </message>
    <message>
        <source>The workbook has no sheet &quot;%1&quot;</source>
        <translation>В книге нет листа «%1»</translation>
    </message>
    <message>
        <source>No cell at row %1, column %2</source>
        <translation>Нет ячейки в строке %1, столбце %2</translation>
    </message>
    <message>
        <source>Cannot store the workbook as &quot;%1&quot;: without the office only .xlsx can be written</source>
        <translation>Не удалось сохранить книгу как «%1»: без офисного пакета записывается только .xlsx</translation>
    </message>
    <message>
        <source>The template &quot;%1&quot; is not an .xlsx workbook</source>
        <translation>Шаблон «%1» — не книга .xlsx</translation>
    </message>
    <message>
        <source>The template &quot;%1&quot;: the relationships %2 name &quot;%3&quot;, outside the package</source>
        <translation>Шаблон «%1»: связи %2 указывают на «%3» за пределами пакета</translation>
    </message>
    <message>
        <source>The template &quot;%1&quot;: the relationships %2 name the part &quot;%3&quot;, which the package lacks</source>
        <translation>Шаблон «%1»: связи %2 указывают на часть «%3», которой в пакете нет</translation>
    </message>
    <message>
        <source>The template &quot;%1&quot; has no cell formats (styles)</source>
        <translation>В шаблоне «%1» нет форматов ячеек (стилей)</translation>
    </message>
    <message>
        <source>The template &quot;%1&quot; lacks its sheet &quot;%2&quot;</source>
        <translation>В шаблоне «%1» нет его листа «%2»</translation>
    </message>
    <message>
        <source>The template &quot;%1&quot; names its sheet %2 twice</source>
        <translation>Шаблон «%1» называет свой лист %2 дважды</translation>
    </message>
    <message>
        <source>The sheet &quot;%1&quot; holds no cells</source>
        <translation>Лист «%1» не содержит ячеек</translation>
    </message>
    <message>
        <source>The workbook is written without the office: there is no window to show</source>
        <translation>Книга записывается без офисного пакета: показывать окно нечему</translation>
    </message>
    <message>
        <source>The template &quot;%1&quot; cannot be read</source>
        <translation>Шаблон «%1» не удаётся прочитать</translation>
    </message>
    <message>
        <source>The template &quot;%1&quot; is not a regular file</source>
        <translation>Шаблон «%1» — не обычный файл</translation>
    </message>
    <message>
        <source>No cache folder for the converted template: HOME is not set</source>
        <translation>Нет папки кэша для преобразованного шаблона: не задана HOME</translation>
    </message>
    <message>
        <source>LibreOffice did not convert the template &quot;%1&quot; within %2 s</source>
        <translation>LibreOffice не преобразовал шаблон «%1» за %2 с</translation>
    </message>
    <message>
        <source>Cannot write in the cache folder &quot;%1&quot;</source>
        <translation>Не удалось записать в папку кэша «%1»</translation>
    </message>
    <message>
        <source>Cannot make the cache folder &quot;%1&quot;: %2</source>
        <translation>Не удалось создать папку кэша «%1»: %2</translation>
    </message>
    <message>
        <source>Cannot put the converted template into &quot;%1&quot;: %2</source>
        <translation>Не удалось поместить преобразованный шаблон в «%1»: %2</translation>
    </message>
    <message>
        <source>The template &quot;%1&quot; must be an .xlt, .xltx or .xlsx file</source>
        <translation>Шаблон «%1» должен быть файлом .xlt, .xltx или .xlsx</translation>
    </message>
    <message>
        <source>The template &quot;%1&quot; does not exist</source>
        <translation>Шаблон «%1» не найден</translation>
    </message>
    <message>
        <source>The template&apos;s part %1 has a document type declaration (DOCTYPE), which no spreadsheet application writes</source>
        <translation>Часть шаблона %1 содержит объявление типа документа (DOCTYPE), которое не пишет ни одно приложение электронных таблиц</translation>
    </message>
    <message>
        <source>The template&apos;s part %1 declares an entity (%2), which no spreadsheet application writes</source>
        <translation>Часть шаблона %1 объявляет сущность (%2), которую не пишет ни одно приложение электронных таблиц</translation>
    </message>
    <message>
        <source>The template&apos;s part %1 is written in %2, not UTF-8: store the template again from a spreadsheet</source>
        <translation>Часть шаблона %1 записана в %2, а не в UTF-8: сохраните шаблон заново из приложения электронных таблиц</translation>
    </message>
    <message>
        <source>Out of memory reading %1</source>
        <translation>Не хватило памяти при чтении %1</translation>
    </message>
    <message>
        <source>The template&apos;s part %1 is not written in UTF-8: store the template again from a spreadsheet</source>
        <translation>Часть шаблона %1 записана не в UTF-8: сохраните шаблон заново из приложения электронных таблиц</translation>
    </message>
    <message>
        <source>The template&apos;s part %1 is not well-formed XML (line %2: %3)</source>
        <translation>Часть шаблона %1 — неправильный XML (строка %2: %3)</translation>
    </message>
    <message>
        <source>an entry without a name</source>
        <translation>запись без имени</translation>
    </message>
    <message>
        <source>an entry with an absolute name</source>
        <translation>запись с абсолютным именем</translation>
    </message>
    <message>
        <source>an entry named with a backslash</source>
        <translation>запись с обратной косой чертой в имени</translation>
    </message>
    <message>
        <source>an entry that climbs out of the package</source>
        <translation>запись, выходящую за пределы пакета</translation>
    </message>
    <message>
        <source>an entry with an empty or &quot;.&quot; folder in its name</source>
        <translation>запись с пустой папкой или папкой &quot;.&quot; в имени</translation>
    </message>
    <message>
        <source>The template %1 cannot be read: %2</source>
        <translation>Шаблон %1 не удаётся прочитать: %2</translation>
    </message>
    <message>
        <source>The template %1 is not a regular file</source>
        <translation>Шаблон %1 — не обычный файл</translation>
    </message>
    <message>
        <source>The template %1 is not an .xlsx package</source>
        <translation>Шаблон %1 — не пакет .xlsx</translation>
    </message>
    <message>
        <source>The template %1 is damaged</source>
        <translation>Шаблон %1 повреждён</translation>
    </message>
    <message>
        <source>The template %1 has %2 entries, more than the %3 a template may have</source>
        <translation>В шаблоне %1 записей: %2, больше допустимых для шаблона %3</translation>
    </message>
    <message>
        <source>The template %1 has an entry whose name cannot be a part&apos;s</source>
        <translation>В шаблоне %1 есть запись, имя которой не может быть именем части</translation>
    </message>
    <message>
        <source>The template %1 has %2: &quot;%3&quot;</source>
        <translation>В шаблоне %1 есть %2: «%3»</translation>
    </message>
    <message>
        <source>the same part twice</source>
        <translation>одна и та же часть дважды</translation>
    </message>
    <message>
        <source>an encrypted part</source>
        <translation>зашифрованная часть</translation>
    </message>
    <message>
        <source>a part compressed in a way .xlsx does not use</source>
        <translation>часть, сжатая не так, как принято в .xlsx</translation>
    </message>
    <message>
        <source>The template %1: its part &quot;%2&quot; would be %3 once inflated, more than the %4 a template&apos;s part may have</source>
        <translation>Шаблон %1: его часть «%2» после распаковки заняла бы %3, больше допустимых для части шаблона %4</translation>
    </message>
    <message>
        <source>The template %1: its part &quot;%2&quot; inflates %3 times, more than a spreadsheet&apos;s parts do (%4)</source>
        <translation>Шаблон %1: его часть «%2» распаковывается в %3 раз, больше, чем части электронных таблиц (%4)</translation>
    </message>
    <message>
        <source>The template %1 would be more than %2 once inflated, more than a template may have</source>
        <translation>Шаблон %1 после распаковки занял бы больше %2 — больше, чем допустимо для шаблона</translation>
    </message>
    <message>
        <source>The part %1 of the template &quot;%2&quot; is damaged</source>
        <translation>Часть %1 шаблона «%2» повреждена</translation>
    </message>
    <message>
        <source>Cannot write the workbook &quot;%1&quot;</source>
        <translation>Не удалось записать книгу «%1»</translation>
    </message>
    <message>
        <source>Cannot write the workbook &quot;%1&quot; (%2)</source>
        <translation>Не удалось записать книгу «%1» (%2)</translation>
    </message>
    <message>
        <source>Cannot read back the sheet %1</source>
        <translation>Не удалось прочитать обратно лист %1</translation>
    </message>
    <message>
        <source>has no cell data</source>
        <translation>не содержит данных ячеек</translation>
    </message>
    <message>
        <source>The template&apos;s worksheet part %1, which no sheet names, %2</source>
        <translation>Рабочий лист шаблона %1, на который не указывает ни один лист книги, %2</translation>
    </message>
    <message>
        <source>The template &quot;%1&quot;: its sheet &quot;%2&quot; names the relationship &quot;%3&quot;, which the workbook&apos;s relationships lack</source>
        <translation>Шаблон «%1»: его лист «%2» указывает на связь «%3», которой среди связей книги нет</translation>
    </message>
    <message>
        <source>The template &quot;%1&quot;: its sheet &quot;%2&quot; names by &quot;%3&quot; the part &quot;%4&quot;, which is no sheet</source>
        <translation>Шаблон «%1»: его лист «%2» указывает через «%3» на часть «%4», которая не является листом</translation>
    </message>
</context>
</TS>
