-- Fixbench demo shop: load after schema.sql into a new store.
--   sqlite3 fxbn.sdb < db/schema.sql && sqlite3 fxbn.sdb < db/demo.sql
--
-- Every user of the demo store has an EMPTY password (log in with an empty password field).
-- Repair dates are counted back from the day the file is made, so the demo stays fresh:
-- about 300 repairs over the last 18 months, with works, materials and warehouse receipts.
-- Choices are deterministic (multiplicative hashes of the order number), not random.

BEGIN TRANSACTION;

-- Users ----------------------------------------------------------------------
-- UsrPrm byte 0: bit 0 users book, 1 delete repairs, 2 template editor, 3..6 reports 5..8.
UPDATE Usr SET UsrPwd = '' WHERE UsrNm = 'Admin';
INSERT INTO Usr (UsrID, UsrNm, UsrPwd, UsrPrm) VALUES
  (2, 'Петров',   '', X'0600'),  -- senior technician: deletes repairs, edits templates
  (3, 'Смирнова', '', X'7900'),  -- front desk and office: users book, all reports
  (4, 'Кузнецов', '', X'4000');  -- technician: the report by technicians only

-- The shop's own details -----------------------------------------------------
UPDATE Clnt SET
  Nm   = 'ООО «Ремонт-Сервис»',
  INN  = '7604215378',
  OGRN = '1127604004816',
  Adr  = 'г. Ярославль, ул. Свободы, д. 46, офис 2',
  Tel  = '+7 (4852) 67-45-10',
  Eml  = 'service@example.com'
WHERE slf = 1;

-- Clients (invented; e-mail addresses use reserved example domains) ----------------
INSERT INTO Clnt (ClntID, Nm, INN, OGRN, Adr, Tel, Eml) VALUES
  (2,  'Иванов Алексей Петрович',       NULL, NULL, 'г. Ярославль, ул. Свободы, д. 12, кв. 45',         '+7 (915) 964-21-07', 'a.ivanov@example.com'),
  (3,  'Белова Ольга Викторовна',       NULL, NULL, 'г. Ярославль, пр-т Ленина, д. 8, кв. 17',          '+7 (920) 113-48-52', NULL),
  (4,  'Кузьмин Дмитрий Сергеевич',     NULL, NULL, 'г. Ярославль, ул. Советская, д. 31, кв. 3',        '+7 (905) 637-90-14', 'kuzmin.ds@example.net'),
  (5,  'Попова Анна Николаевна',        NULL, NULL, 'г. Ярославль, Московский пр-т, д. 101, кв. 66',    '+7 (930) 215-77-38', NULL),
  (6,  'Васильев Игорь Александрович',  NULL, NULL, 'г. Ярославль, ул. Кирова, д. 5, кв. 12',           '+7 (961) 402-19-83', 'igor.vasiliev@example.org'),
  (7,  'Соколова Екатерина Андреевна',  NULL, NULL, 'г. Ярославль, ул. Чкалова, д. 22, кв. 90',         '+7 (915) 770-34-61', 'ksokolova@example.com'),
  (8,  'Михайлов Павел Олегович',       NULL, NULL, 'г. Ярославль, ул. Республиканская, д. 47, кв. 8',  '+7 (903) 851-62-40', NULL),
  (9,  'Новикова Татьяна Ивановна',     NULL, NULL, 'г. Ярославль, ул. Павлова, д. 14, кв. 21',         '+7 (980) 649-05-27', NULL),
  (10, 'Фёдоров Сергей Викторович',     NULL, NULL, 'г. Ярославль, ул. Урицкого, д. 60, кв. 134',       '+7 (910) 328-71-96', 's.fedorov@example.net'),
  (11, 'Морозова Наталья Юрьевна',      NULL, NULL, 'г. Ярославль, пр-т Толбухина, д. 17, кв. 4',       '+7 (962) 574-13-80', NULL),
  (12, 'Волков Андрей Михайлович',      NULL, NULL, 'г. Ярославль, ул. Некрасова, д. 39, кв. 52',       '+7 (915) 236-88-03', 'volkov.am@example.com'),
  (13, 'Алексеева Марина Сергеевна',    NULL, NULL, 'г. Ярославль, ул. Победы, д. 3, кв. 77',           '+7 (920) 690-42-15', NULL),
  (14, 'Лебедев Роман Игоревич',        NULL, NULL, 'г. Ярославль, ул. Свободы, д. 87, кв. 19',         '+7 (906) 117-56-29', 'r.lebedev@example.org'),
  (15, 'Семёнова Елена Владимировна',   NULL, NULL, 'г. Ярославль, Ленинградский пр-т, д. 52, кв. 240', '+7 (930) 483-20-61', NULL),
  (16, 'Егоров Максим Андреевич',       NULL, NULL, 'г. Ярославль, ул. Труфанова, д. 24, кв. 15',       '+7 (961) 905-37-44', 'maks.egorov@example.com'),
  (17, 'Павлова Ирина Геннадьевна',     NULL, NULL, 'г. Ярославль, ул. Володарского, д. 9, кв. 6',      '+7 (910) 762-81-35', NULL),
  (18, 'Козлов Николай Степанович',     NULL, NULL, 'г. Ярославль, ул. Гагарина, д. 70, кв. 31',        '+7 (903) 249-60-72', NULL),
  (19, 'Степанова Юлия Александровна',  NULL, NULL, 'г. Ярославль, ул. Советская, д. 64, кв. 11',       '+7 (980) 531-94-08', 'yu.stepanova@example.net'),
  (20, 'Николаев Артём Денисович',      NULL, NULL, 'г. Ярославль, Московский пр-т, д. 143, кв. 58',    '+7 (915) 408-15-93', 'artem.n@example.com'),
  (21, 'Орлова Светлана Петровна',      NULL, NULL, 'г. Ярославль, ул. Кирова, д. 13, кв. 2',           '+7 (905) 186-73-20', NULL),
  (22, 'Андреев Виктор Павлович',       NULL, NULL, 'г. Ярославль, ул. Чкалова, д. 2, кв. 41',          '+7 (920) 857-29-66', NULL),
  (23, 'Макарова Людмила Борисовна',    NULL, NULL, 'г. Ярославль, пр-т Ленина, д. 33, кв. 70',         '+7 (962) 314-58-17', 'l.makarova@example.org'),
  (24, 'Никитин Евгений Валерьевич',    NULL, NULL, 'г. Ярославль, ул. Павлова, д. 5, кв. 9',           '+7 (930) 692-07-43', NULL),
  (25, 'Захарова Дарья Олеговна',       NULL, NULL, 'г. Ярославль, ул. Урицкого, д. 18, кв. 27',        '+7 (910) 145-36-82', 'dasha.z@example.com'),
  (26, 'Зайцев Константин Ильич',       NULL, NULL, 'г. Ярославль, ул. Некрасова, д. 71, кв. 88',       '+7 (906) 573-91-04', NULL),
  (27, 'Соловьёва Вера Анатольевна',    NULL, NULL, 'г. Ярославль, пр-т Толбухина, д. 40, кв. 13',      '+7 (915) 820-64-59', NULL),
  (28, 'Борисов Григорий Романович',    NULL, NULL, 'г. Ярославль, ул. Победы, д. 26, кв. 5',           '+7 (961) 237-18-90', 'g.borisov@example.net'),
  (29, 'Яковлева Ксения Дмитриевна',    NULL, NULL, 'г. Ярославль, ул. Свободы, д. 58, кв. 102',        '+7 (980) 461-75-36', 'ksu.yakovleva@example.com'),
  (30, 'Григорьев Олег Витальевич',     NULL, NULL, 'г. Ярославль, Ленинградский пр-т, д. 88, кв. 61',  '+7 (903) 798-42-11', NULL),
  (31, 'Романова Алина Евгеньевна',     NULL, NULL, 'г. Ярославль, ул. Труфанова, д. 11, кв. 37',       '+7 (920) 354-06-78', NULL),
  (32, 'Воробьёв Илья Сергеевич',       NULL, NULL, 'г. Ярославль, ул. Володарского, д. 45, кв. 14',    '+7 (905) 612-89-25', 'ilya.vorobiev@example.org'),
  (33, 'Сергеева Галина Фёдоровна',     NULL, NULL, 'г. Ярославль, ул. Гагарина, д. 36, кв. 73',        '+7 (915) 279-53-46', NULL),
  (34, 'Киселёва Полина Максимовна',    NULL, NULL, 'г. Ярославль, ул. Советская, д. 7, кв. 20',        '+7 (962) 938-14-67', 'polina.k@example.com'),
  (35, 'Фролов Тимур Рашидович',        NULL, NULL, 'г. Ярославль, Московский пр-т, д. 12, кв. 3',      '+7 (930) 506-27-91', NULL),
  (36, 'Александрова Оксана Игоревна',  NULL, NULL, 'г. Ярославль, ул. Кирова, д. 28, кв. 44',          '+7 (910) 683-40-52', 'o.aleksandrova@example.net'),
  (37, 'Дмитриев Станислав Юрьевич',    NULL, NULL, 'г. Ярославль, ул. Чкалова, д. 53, кв. 8',          '+7 (906) 841-72-39', NULL),
  (38, 'Королёва Валентина Петровна',   NULL, NULL, 'г. Ярославль, пр-т Ленина, д. 61, кв. 95',         '+7 (980) 127-65-84', NULL),
  (39, 'Гусев Антон Валерьевич',        NULL, NULL, 'г. Ярославль, ул. Павлова, д. 30, кв. 16',         '+7 (961) 390-28-57', 'anton.gusev@example.com'),
  (40, 'ООО «Вектор-Строй»',            '7602154873', '1157602003391', 'г. Ярославль, ул. Урицкого, д. 44, офис 305', '+7 (920) 775-09-31', 'office@vector.example.org'),
  (41, 'ИП Тихонов Кирилл Андреевич',   '760408531264', '318762700012345', 'г. Ярославль, ул. Некрасова, д. 2, пом. 4', '+7 (903) 462-31-70', 'tikhonov.ka@example.net');

-- Reference books -------------------------------------------------------------
INSERT INTO Brnd (BrndID, BrndNm) VALUES
  (1, 'Samsung'), (2, 'Apple'), (3, 'Lenovo'), (4, 'Acer'), (5, 'ASUS'),
  (6, 'HP'), (7, 'Xiaomi'), (8, 'Huawei'), (9, 'Sony'), (10, 'LG'),
  (11, 'Canon'), (12, 'Epson'), (13, 'Bosch'), (14, 'Philips'), (15, 'Dell');

INSERT INTO DvcTp (DvcTpID, DvcTpNm) VALUES
  (1, 'Ноутбук'), (2, 'Смартфон'), (3, 'Планшет'), (4, 'Телевизор'),
  (5, 'Принтер'), (6, 'МФУ'), (7, 'Монитор'), (8, 'Системный блок'),
  (9, 'Фотоаппарат'), (10, 'Игровая приставка'), (11, 'Стиральная машина'), (12, 'Кофемашина');

INSERT INTO Cmpl (CmplID, CmplNm) VALUES
  (1, 'Аккумулятор'), (2, 'Блок питания'), (3, 'Гарантийный талон'), (4, 'Геймпад'),
  (5, 'Зарядное устройство'), (6, 'Кабель USB'), (7, 'Кабель питания'), (8, 'Карта памяти'),
  (9, 'Коробка'), (10, 'Пульт ДУ'), (11, 'Сумка'), (12, 'Чехол'),
  (13, 'SIM-карта'), (14, 'Картридж'), (15, 'Кабель HDMI');

-- Device groups, used to pick faults, works and materials that fit the device:
-- 1 computers, 2 phones and tablets, 3 audio and video, 4 office equipment, 5 appliances.
CREATE TEMP TABLE _dmg (id INTEGER PRIMARY KEY, grp INTEGER, nm TEXT);
INSERT INTO _dmg (id, grp, nm) VALUES
  (1, 0, 'Не включается'),
  (2, 0, 'Самопроизвольно выключается'),
  (3, 0, 'Следы попадания жидкости'),
  (4, 0, 'Механическое повреждение корпуса'),
  (5, 0, 'Посторонний шум при работе'),
  (6, 1, 'Не загружается операционная система'),
  (7, 1, 'Перегревается'),
  (8, 1, 'Не работает клавиатура'),
  (9, 1, 'Нет изображения на экране'),
  (10, 2, 'Разбит экран'),
  (11, 2, 'Не заряжается'),
  (12, 2, 'Не видит SIM-карту'),
  (13, 2, 'Нет звука в динамике'),
  (14, 3, 'Нет изображения, звук есть'),
  (15, 3, 'Полосы на экране'),
  (16, 3, 'Не читает диск или карту памяти'),
  (17, 4, 'Не печатает'),
  (18, 4, 'Замятие бумаги'),
  (19, 4, 'Полосы при печати'),
  (20, 5, 'Не греет воду'),
  (21, 5, 'Не сливает воду'),
  (22, 5, 'Протекает'),
  (23, 5, 'Ошибка на дисплее');
INSERT INTO Dmg (DmgID, DmgNm) SELECT id, nm FROM _dmg ORDER BY id;

-- Works: group folder, then "diagnostics and service" (x1) and "repair" (x2); the repair
-- folders are split by kind of device, one of them a level further. A few works sit at
-- the top and in the group folders. The first item of each x1 folder is the diagnostics
-- of that group.
INSERT INTO Wrk (WrkID, WrkNm, WrkPrc, UpID, IsFld) VALUES
  (1, 'Компьютерная техника', NULL, 0, 1),
  (2, 'Телефоны и планшеты', NULL, 0, 1),
  (3, 'Аудио-видео техника', NULL, 0, 1),
  (4, 'Оргтехника', NULL, 0, 1),
  (5, 'Бытовая техника', NULL, 0, 1),
  (11, 'Диагностика и обслуживание', NULL, 1, 1),
  (12, 'Ремонт', NULL, 1, 1),
  (21, 'Диагностика и обслуживание', NULL, 2, 1),
  (22, 'Ремонт', NULL, 2, 1),
  (31, 'Диагностика и обслуживание', NULL, 3, 1),
  (32, 'Ремонт', NULL, 3, 1),
  (41, 'Диагностика и обслуживание', NULL, 4, 1),
  (42, 'Ремонт', NULL, 4, 1),
  (51, 'Диагностика и обслуживание', NULL, 5, 1),
  (52, 'Ремонт', NULL, 5, 1),
  (1201, 'Ремонт ноутбуков', NULL, 12, 1),
  (1202, 'Ремонт системных блоков и мониторов', NULL, 12, 1),
  (12011, 'Замена экрана', NULL, 1201, 1),
  (2201, 'Экран и корпус', NULL, 22, 1),
  (2202, 'Питание и звук', NULL, 22, 1),
  (3201, 'Телевизоры', NULL, 32, 1),
  (3202, 'Фото и игровая техника', NULL, 32, 1),
  (5201, 'Стиральные машины', NULL, 52, 1),
  (5202, 'Кофемашины', NULL, 52, 1),
  (901, 'Срочный ремонт (надбавка)', 1000, 0, 0),
  (902, 'Доставка техники курьером', 500, 0, 0),
  (101, 'Сборка компьютера из комплектующих', 2500, 1, 0),
  (102, 'Настройка роутера и домашней сети', 900, 1, 0),
  (201, 'Перенос данных на новое устройство', 700, 2, 0),
  (111, 'Диагностика компьютера', 500, 11, 0),
  (112, 'Чистка системы охлаждения', 1200, 11, 0),
  (113, 'Замена термопасты', 600, 11, 0),
  (114, 'Установка операционной системы', 1500, 11, 0),
  (115, 'Восстановление данных', 2500, 11, 0),
  (121, 'Замена матрицы', 1500, 12011, 0),
  (122, 'Замена клавиатуры', 1000, 1201, 0),
  (123, 'Замена разъёма питания', 1800, 1201, 0),
  (124, 'Ремонт материнской платы', 3500, 12, 0),
  (125, 'Замена накопителя на SSD', 800, 12, 0),
  (126, 'Замена блока питания', 700, 1202, 0),
  (127, 'Ремонт петель крышки', 1500, 1201, 0),
  (128, 'Замена шлейфа матрицы', 1200, 12011, 0),
  (129, 'Замена крышки матрицы', 1400, 12011, 0),
  (130, 'Замена видеокарты', 600, 1202, 0),
  (211, 'Диагностика телефона, планшета', 400, 21, 0),
  (212, 'Чистка после попадания влаги', 1500, 21, 0),
  (213, 'Прошивка', 1000, 21, 0),
  (221, 'Замена дисплейного модуля', 1500, 2201, 0),
  (222, 'Замена аккумулятора', 800, 2202, 0),
  (223, 'Замена разъёма зарядки', 1000, 2202, 0),
  (224, 'Замена динамика', 700, 2202, 0),
  (225, 'Замена заднего стекла', 1200, 2201, 0),
  (226, 'Замена стекла камеры', 600, 2201, 0),
  (311, 'Диагностика аудио-видео техники', 600, 31, 0),
  (312, 'Обновление программного обеспечения', 800, 31, 0),
  (321, 'Замена светодиодной подсветки', 3000, 3201, 0),
  (322, 'Ремонт блока питания', 2000, 3201, 0),
  (323, 'Замена привода', 1800, 3202, 0),
  (324, 'Замена шлейфа объектива', 2200, 3202, 0),
  (325, 'Замена разъёма HDMI', 1500, 32, 0),
  (411, 'Диагностика оргтехники', 500, 41, 0),
  (412, 'Профилактика', 1000, 41, 0),
  (413, 'Прочистка печатающей головки', 900, 41, 0),
  (414, 'Заправка картриджа', 450, 41, 0),
  (421, 'Замена ролика захвата', 900, 42, 0),
  (422, 'Замена термоплёнки', 1300, 42, 0),
  (423, 'Ремонт узла подачи бумаги', 1500, 42, 0),
  (511, 'Диагностика бытовой техники', 700, 51, 0),
  (512, 'Выезд мастера на дом', 1000, 51, 0),
  (513, 'Удаление накипи', 900, 51, 0),
  (521, 'Замена ТЭНа', 2000, 5201, 0),
  (522, 'Замена сливного насоса', 1800, 5201, 0),
  (523, 'Замена подшипников барабана', 4500, 5201, 0),
  (524, 'Ремонт заварочного блока', 2200, 5202, 0),
  (525, 'Замена помпы', 1600, 5202, 0);

-- Materials: group folder, two sub-folders each, most of them split further by kind or
-- by maker, the laptop screens a level further by size; folder 6 holds consumables.
-- A few goods sit at the top and in the group folders.
INSERT INTO TMC (TMCID, TMCArt, TMCNm, UpID, IsFld) VALUES
  (1, NULL, 'Компьютерная техника', 0, 1),
  (2, NULL, 'Телефоны и планшеты', 0, 1),
  (3, NULL, 'Аудио-видео техника', 0, 1),
  (4, NULL, 'Оргтехника', 0, 1),
  (5, NULL, 'Бытовая техника', 0, 1),
  (6, NULL, 'Расходные материалы', 0, 1),
  (11, NULL, 'Накопители и память', 1, 1),
  (12, NULL, 'Запчасти ноутбуков и ПК', 1, 1),
  (21, NULL, 'Дисплеи и стёкла', 2, 1),
  (22, NULL, 'Аккумуляторы и разъёмы', 2, 1),
  (31, NULL, 'Запчасти телевизоров', 3, 1),
  (32, NULL, 'Запчасти фото и игровой техники', 3, 1),
  (41, NULL, 'Картриджи и чернила', 4, 1),
  (42, NULL, 'Запчасти принтеров', 4, 1),
  (51, NULL, 'Запчасти стиральных машин', 5, 1),
  (52, NULL, 'Запчасти кофемашин', 5, 1),
  (61, NULL, 'Химия', 6, 1),
  (62, NULL, 'Припой, крепёж, провод', 6, 1),
  (1101, NULL, 'Накопители', 11, 1),
  (1102, NULL, 'Оперативная память', 11, 1),
  (1201, NULL, 'Матрицы', 12, 1),
  (1202, NULL, 'Клавиатуры', 12, 1),
  (12011, NULL, 'Матрицы 14"', 1201, 1),
  (12012, NULL, 'Матрицы 15.6"', 1201, 1),
  (12013, NULL, 'Матрицы 17.3"', 1201, 1),
  (2101, NULL, 'Apple', 21, 1),
  (2102, NULL, 'Samsung', 21, 1),
  (2103, NULL, 'Xiaomi', 21, 1),
  (2201, NULL, 'Аккумуляторы', 22, 1),
  (3201, NULL, 'Sony PlayStation', 32, 1),
  (3202, NULL, 'Canon', 32, 1),
  (4101, NULL, 'HP', 41, 1),
  (4102, NULL, 'Canon', 41, 1),
  (4103, NULL, 'Epson', 41, 1);

-- Items with their usual purchase and selling prices (the prices go to the documents),
-- the device types a part fits (",1,8,") and the brand it is made for; consumables fit all.
CREATE TEMP TABLE _m (id INTEGER PRIMARY KEY, up INTEGER, art TEXT, nm TEXT, pin REAL, pout REAL,
                      tps TEXT, brnd INTEGER);
INSERT INTO _m (id, up, art, nm, pin, pout, tps, brnd) VALUES
  (101, 1, 'SATA-05',        'Кабель SATA 3.0, 0.5 м', 80, 250, ',8,', NULL),
  (111, 1101, 'SSD-240',     'Накопитель SSD 240 ГБ', 1900, 2900, ',1,8,', NULL),
  (112, 1101, 'SSD-480',     'Накопитель SSD 480 ГБ', 2900, 4300, ',1,8,', NULL),
  (113, 1102, 'SOD4-8',      'Модуль памяти DDR4 8 ГБ SO-DIMM', 1500, 2300, ',1,', NULL),
  (114, 1102, 'DIM4-8',      'Модуль памяти DDR4 8 ГБ DIMM', 1400, 2200, ',8,', NULL),
  (115, 1101, 'HDD25-1T',    'Жёсткий диск 2.5" 1 ТБ', 3200, 4500, ',1,', NULL),
  (121, 12012, 'LCD156-30',  'Матрица 15.6" 1920x1080, 30 pin', 4200, 6500, ',1,', NULL),
  (122, 1202, 'KB-LIP3',     'Клавиатура для Lenovo IdeaPad 3', 1100, 1900, ',1,', 3),
  (123, 1202, 'KB-AA5',      'Клавиатура для Acer Aspire 5', 1000, 1800, ',1,', 4),
  (124, 12, 'DC5525',        'Разъём питания DC 5.5x2.5', 120, 400, ',1,7,', NULL),
  (125, 12, 'FAN-NB',        'Вентилятор охлаждения ноутбука', 600, 1100, ',1,', NULL),
  (126, 12, 'ATX-500',       'Блок питания ATX 500 Вт', 2600, 3600, ',8,', NULL),
  (127, 12011, 'LCD140-30',  'Матрица 14.0" 1920x1080, 30 pin', 3900, 6000, ',1,', NULL),
  (128, 12013, 'LCD173-30',  'Матрица 17.3" 1600x900, 30 pin', 4800, 7200, ',1,', NULL),
  (129, 1201, 'EDP-30',      'Шлейф матрицы eDP, 30 pin', 300, 700, ',1,', NULL),
  (201, 2, 'TG-65',          'Стекло защитное для смартфона 6.5"', 80, 400, ',2,', NULL),
  (211, 2102, 'D-SGA52',     'Дисплей Samsung Galaxy A52', 5200, 7900, ',2,', 1),
  (212, 2101, 'D-IP11',      'Дисплей iPhone 11', 3800, 5900, ',2,', 2),
  (213, 2103, 'D-RN10P',     'Дисплей Xiaomi Redmi Note 10 Pro', 3300, 5200, ',2,', 7),
  (214, 2101, 'G-IP13B',     'Стекло заднее iPhone 13', 900, 1600, ',2,', 2),
  (215, 2101, 'D-IPAD9',     'Дисплей iPad 9 (тачскрин)', 2700, 4300, ',3,', 2),
  (221, 2201, 'B-IP11',      'Аккумулятор iPhone 11', 1100, 2000, ',2,', 2),
  (222, 2201, 'B-SGA52',     'Аккумулятор Samsung Galaxy A52', 1000, 1800, ',2,', 1),
  (223, 2201, 'B-R9C',       'Аккумулятор Xiaomi Redmi 9C', 700, 1400, ',2,', 7),
  (224, 22, 'USB-C16',       'Разъём USB Type-C, 16 pin', 90, 350, ',2,3,', NULL),
  (225, 22, 'LGT-FLX',       'Шлейф с разъёмом Lightning', 450, 950, ',2,3,', 2),
  (226, 22, 'SPK-EAR',       'Динамик слуховой', 250, 600, ',2,', NULL),
  (311, 31, 'LED-43',        'Комплект светодиодной подсветки 43"', 1800, 3200, ',4,', NULL),
  (312, 31, 'LED-55',        'Комплект светодиодной подсветки 55"', 2600, 4400, ',4,', NULL),
  (313, 31, 'PSU-TV',        'Блок питания для телевизора универсальный', 1500, 2600, ',4,7,', NULL),
  (314, 31, 'HDMI-F',        'Разъём HDMI на плату', 80, 350, ',4,10,', NULL),
  (315, 31, 'LVDS-30',       'Шлейф матрицы LVDS', 350, 800, ',4,7,', NULL),
  (321, 3201, 'BD-PS4',      'Привод Blu-ray для PlayStation 4', 2500, 4000, ',10,', 9),
  (322, 3202, 'FLX-CAN',     'Шлейф диафрагмы объектива Canon', 700, 1500, ',9,', 11),
  (323, 3201, 'FAN-PS4',     'Вентилятор PlayStation 4', 900, 1700, ',10,', 9),
  (324, 3201, 'STK-3D',      'Стик аналоговый для геймпада', 150, 450, ',10,', 9),
  (325, 3202, 'LP-E10',      'Аккумулятор Canon LP-E10', 900, 1600, ',9,', 11),
  (411, 4101, 'CF244A',      'Картридж HP CF244A', 1500, 2400, ',5,6,', 6),
  (412, 4102, 'C-725',       'Картридж Canon 725', 1300, 2100, ',5,6,', 11),
  (413, 4103, 'E-664',       'Чернила Epson 664, комплект 4 цвета', 1600, 2500, ',5,6,', 12),
  (414, 4101, 'TON-HP100',   'Тонер для HP, 100 г', 350, 700, ',5,6,', 6),
  (415, 4102, 'GI-490BK',    'Чернила Canon GI-490, чёрные', 500, 850, ',5,6,', 11),
  (421, 42, 'RL-HP15',       'Ролик захвата бумаги HP', 350, 900, ',5,6,', 6),
  (422, 42, 'FF-M15',        'Термоплёнка HP LaserJet M15', 700, 1400, ',5,6,', 6),
  (423, 42, 'SP-CAN',        'Тормозная площадка Canon', 250, 700, ',5,6,', 11),
  (424, 42, 'PMP-EL',        'Помпа для Epson L-серии', 1300, 2300, ',5,6,', 12),
  (425, 42, 'ABS-EP',        'Абсорбер отработанных чернил Epson', 400, 900, ',5,6,', 12),
  (511, 51, 'TEN-1800',      'ТЭН 1800 Вт для стиральной машины', 1200, 2200, ',11,', NULL),
  (512, 51, 'PMP-30',        'Насос сливной 30 Вт', 900, 1700, ',11,', NULL),
  (513, 51, 'BRG-6204',      'Подшипник 6204 с сальником, комплект', 700, 1500, ',11,', NULL),
  (514, 51, 'BLT-1195',      'Ремень приводной 1195 J5', 400, 850, ',11,', NULL),
  (515, 51, 'CUF-DR',        'Манжета люка', 1300, 2400, ',11,', NULL),
  (521, 52, 'SL-BRW',        'Уплотнитель заварочного блока', 150, 450, ',12,', NULL),
  (522, 52, 'ULK-EX5',       'Помпа Ulka EX5', 1500, 2600, ',12,', NULL),
  (523, 52, 'TB-CM',         'Термоблок для кофемашины', 3500, 5600, ',12,', NULL),
  (524, 52, 'SL-KIT',        'Комплект уплотнителей для кофемашины', 400, 900, ',12,', NULL),
  (525, 52, 'WL-SNS',        'Датчик уровня воды', 600, 1200, ',12,', NULL),
  (611, 61, 'KPT8-17',       'Термопаста КПТ-8, 17 г', 90, 250, NULL, NULL),
  (612, 61, 'IPA-100',       'Спирт изопропиловый, 100 мл', 120, 300, NULL, NULL),
  (613, 61, 'LTI-30',        'Флюс ЛТИ-120, 30 мл', 150, 350, NULL, NULL),
  (614, 61, 'DSC-250',       'Средство для удаления накипи', 250, 600, NULL, NULL),
  (621, 62, 'POS61',         'Припой ПОС-61 с канифолью', 300, 600, NULL, NULL),
  (622, 62, 'SCR-NB',        'Набор винтов для ноутбука', 150, 400, NULL, NULL),
  (623, 62, 'B7000-15',      'Клей B-7000, 15 мл', 120, 350, NULL, NULL),
  (624, 62, 'MGTF-012',      'Провод МГТФ 0.12, 1 м', 30, 100, NULL, NULL),
  (901, 0, 'ZIP-1015',       'Пакет с замком zip-lock 10x15 см', 3, 10, NULL, NULL),
  (902, 0, 'CBL-C1',         'Кабель USB Type-C, 1 м', 150, 450, ',2,3,', NULL);
INSERT INTO TMC (TMCID, TMCArt, TMCNm, UpID, IsFld) SELECT id, art, nm, up, 0 FROM _m ORDER BY id;

-- Devices the shop sees: type, brand, model.
CREATE TEMP TABLE _dv (k INTEGER PRIMARY KEY, tp INTEGER, brnd INTEGER, model TEXT);
INSERT INTO _dv (tp, brnd, model) VALUES
  (1, 3, 'IdeaPad 3 15ITL6'), (1, 4, 'Aspire 5 A515-56'), (1, 5, 'VivoBook 15 X1502ZA'),
  (1, 6, 'Pavilion 15-eg0000'), (1, 2, 'MacBook Air A2337'), (1, 15, 'Inspiron 3520'),
  (1, 8, 'MateBook D 15'),
  (2, 1, 'Galaxy A52'), (2, 1, 'Galaxy S21'), (2, 2, 'iPhone 11'), (2, 2, 'iPhone 13'),
  (2, 7, 'Redmi Note 10 Pro'), (2, 7, 'Redmi 9C'), (2, 8, 'P30 Lite'), (2, 9, 'Xperia 10 III'),
  (3, 2, 'iPad 9'), (3, 1, 'Galaxy Tab A8'), (3, 3, 'Tab M10'), (3, 8, 'MatePad 11'),
  (4, 1, 'UE43TU7100U'), (4, 10, '43UP75006LF'), (4, 14, '50PUS7505'), (4, 9, 'KD-55X80J'),
  (5, 6, 'LaserJet Pro M15a'), (5, 11, 'PIXMA G540'), (5, 12, 'L805'),
  (6, 6, 'LaserJet Pro MFP M28a'), (6, 11, 'i-SENSYS MF3010'), (6, 12, 'L3150'),
  (7, 1, 'S24F350FHI'), (7, 10, '24MK430H'), (7, 15, 'P2419H'), (7, 14, '243V7QDSB'),
  (8, 6, 'ProDesk 400 G6'), (8, 3, 'IdeaCentre 3'), (8, 15, 'Vostro 3681'), (8, 5, 'ExpertCenter D5'),
  (9, 11, 'EOS 2000D'), (9, 9, 'Alpha 6000'), (9, 11, 'PowerShot SX620 HS'),
  (10, 9, 'PlayStation 4 Slim'), (10, 9, 'PlayStation 5'),
  (11, 13, 'WAN24260'), (11, 10, 'F2J3NS0W'), (11, 1, 'WW60J42E0HW'),
  (12, 14, 'EP2231'), (12, 13, 'TIS30129RW'), (12, 14, 'HD8651');

-- Parts that may come with each device type.
CREATE TEMP TABLE _cg (tp INTEGER, cmpl INTEGER);
INSERT INTO _cg (tp, cmpl) VALUES
  (1, 5), (1, 11), (1, 1), (1, 3),
  (2, 5), (2, 6), (2, 12), (2, 13), (2, 9), (2, 8),
  (3, 5), (3, 6), (3, 12), (3, 9),
  (4, 10), (4, 7), (4, 3),
  (5, 7), (5, 6), (5, 14),
  (6, 7), (6, 6), (6, 14), (6, 3),
  (7, 7), (7, 2), (7, 15),
  (8, 7), (8, 3),
  (9, 1), (9, 5), (9, 8), (9, 11),
  (10, 4), (10, 7), (10, 15), (10, 9),
  (11, 3),
  (12, 3);

-- Status paths: the history of a repair, one digit a status, in date order.
CREATE TEMP TABLE _paths (seq TEXT);
INSERT INTO _paths (seq) VALUES
  ('1'), ('12'), ('13'), ('123'), ('14'), ('124'), ('134'),
  ('145'), ('1245'), ('12345'), ('1456'), ('12456'), ('123456'),
  ('17'), ('127'), ('147');

CREATE TEMP TABLE _base AS SELECT datetime('now', 'localtime', 'start of day') AS t0;

-- Repairs: order n = 1..300 (also its id and number), d days ago (1..546).
-- a, b, c, e, x are 20-bit hashes of n; the choices below read them.
CREATE TEMP TABLE _o AS
WITH RECURSIVE
  num(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM num WHERE n < 300),
  h AS (
    SELECT n,
      1 + (300 - n) * 545 / 299 AS d,
      ((n * 2654435761) % 4294967296) >> 12 AS a,
      ((n * 2246822519) % 4294967296) >> 12 AS b,
      ((n * 3266489917) % 4294967296) >> 12 AS c,
      ((n * 668265263) % 4294967296) >> 12 AS e,
      ((n * 374761393) % 4294967296) >> 12 AS x
    FROM num),
  -- Final status by age: recent repairs are still in work, old ones mostly handed out.
  s AS (
    SELECT h.*,
      CASE
        WHEN d <= 30 THEN CASE WHEN c % 100 < 25 THEN 1 WHEN c % 100 < 45 THEN 2
                               WHEN c % 100 < 60 THEN 3 WHEN c % 100 < 80 THEN 4 ELSE 5 END
        WHEN d <= 90 THEN CASE WHEN c % 100 < 45 THEN 6 WHEN c % 100 < 62 THEN 5
                               WHEN c % 100 < 72 THEN 7 WHEN c % 100 < 84 THEN 4 ELSE 3 END
        ELSE CASE WHEN c % 100 < 84 THEN 6 WHEN c % 100 < 94 THEN 7 ELSE 5 END
      END AS f
    FROM h),
  pp AS (
    SELECT seq, CAST(substr(seq, -1) AS INTEGER) AS f,
      row_number() OVER (PARTITION BY substr(seq, -1) ORDER BY seq) - 1 AS k,
      count(*) OVER (PARTITION BY substr(seq, -1)) AS cnt
    FROM _paths)
SELECT s.n, s.d, s.a, s.b, s.c, s.e, s.x, s.f, pp.seq, length(pp.seq) AS steps,
  2 + s.a % 40 AS clnt,
  dv.tp, dv.brnd, dv.model,
  CASE WHEN dv.tp IN (1, 7, 8) THEN 1 WHEN dv.tp IN (2, 3) THEN 2 WHEN dv.tp IN (4, 9, 10) THEN 3
       WHEN dv.tp IN (5, 6) THEN 4 ELSE 5 END AS grp,
  CASE WHEN (s.c >> 7) % 10 = 0 THEN 1 WHEN s.e % 2 = 0 THEN 2 ELSE 4 END AS mstr,
  540 + (s.a >> 6) % 360 AS h0  -- minute of the day the device came in, 9:00 to 14:59
FROM s
JOIN pp ON pp.f = s.f AND pp.k = (s.e >> 3) % pp.cnt
JOIN _dv dv ON dv.k = 1 + s.b % (SELECT count(*) FROM _dv);

-- Minutes between the statuses of a repair: one to four days and up to 45 minutes.
-- A recent repair gets whole days, or parts of one day, so that its last status is
-- no later than 19:00 of the day before the file is made.
ALTER TABLE _o ADD COLUMN g INTEGER;
UPDATE _o SET g = CASE WHEN steps = 1 THEN 0 ELSE min(
    (1 + e % 4) * 1440 + (b >> 4) % 45,
    CASE WHEN (d * 1440 - h0 - 300) / (steps - 1) >= 1440
      THEN (d * 1440 - h0 - 300) / (steps - 1) / 1440 * 1440
      ELSE (d * 1440 - h0 - 300) / (steps - 1) END) END;

-- Status history: intake by the front desk (sometimes Admin), hand-out by the front desk,
-- everything in between by the technician.
CREATE TEMP TABLE _hst AS
WITH RECURSIVE st(step) AS (SELECT 1 UNION ALL SELECT step + 1 FROM st WHERE step < 6)
SELECT o.n, st.step, CAST(substr(o.seq, st.step, 1) AS INTEGER) AS sts,
  datetime(b.t0, '-' || o.d || ' days', '+' || (o.h0 + (st.step - 1) * o.g) || ' minutes') AS dt,
  CASE
    WHEN st.step = 1 THEN CASE WHEN o.mstr = 1 THEN 'Admin' ELSE 'Смирнова' END
    WHEN substr(o.seq, st.step, 1) = '6' THEN 'Смирнова'
    ELSE (SELECT UsrNm FROM Usr WHERE UsrID = o.mstr)
  END AS usr
FROM _o o JOIN st ON st.step <= o.steps CROSS JOIN _base b;

-- Faults that fit each group, numbered from 0: the ng common ones first.
CREATE TEMP TABLE _dc AS
SELECT g.grp, d.nm,
  row_number() OVER (PARTITION BY g.grp ORDER BY d.id) - 1 AS k,
  count(*) OVER (PARTITION BY g.grp) AS cnt,
  sum(d.grp = 0) OVER (PARTITION BY g.grp) AS ng
FROM (SELECT 1 AS grp UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4 UNION ALL SELECT 5) g
JOIN _dmg d ON d.grp IN (0, g.grp);

INSERT INTO Dvc (DvcID, Dt, N, ClntNm, ClntTel, ClntAdr, ClntEml, SN, DvcNm, DmgNm, Nts,
                 LSts, Wrnt, DvcTp, Brnd, Cmpl, Mstr, _Dt, _Usr)
SELECT o.n,
  datetime(bs.t0, '-' || o.d || ' days'),
  CAST(o.n AS TEXT),
  c.Nm, c.Tel, c.Adr, c.Eml,
  CASE WHEN o.grp = 5 AND o.a % 3 = 0 THEN NULL
       ELSE upper(substr(br.BrndNm, 1, 2)) || printf('%08X', (o.n * 2246822519 + 40503) % 4294967296) END,
  o.model,
  -- one fault, half the time one of the group's own, sometimes a second one, one a line
  (SELECT nm FROM _dc WHERE grp = o.grp
     AND k = CASE WHEN o.x >> 19 = 1 THEN ng + o.x % (cnt - ng) ELSE o.x % cnt END)
    || CASE WHEN (o.e >> 9) % 3 = 0
         THEN char(10) || (SELECT nm FROM _dc WHERE grp = o.grp
                           AND k = (CASE WHEN o.x >> 19 = 1 THEN ng + o.x % (cnt - ng) ELSE o.x % cnt END
                                    + 1 + (o.a >> 9) % (cnt - 1)) % cnt)
         ELSE '' END,
  CASE (o.x >> 14) % 10
    WHEN 0 THEN 'Царапины на корпусе'
    WHEN 1 THEN 'Позвонить клиенту перед началом ремонта'
    WHEN 2 THEN 'Скол на углу корпуса'
    WHEN 3 THEN 'Данные клиента сохранить'
    WHEN 4 THEN 'Ранее ремонтировался в другом сервисе'
    ELSE NULL END,
  o.f,
  CASE WHEN o.f IN (5, 6) THEN CASE (o.c >> 8) % 4 WHEN 0 THEN 1 WHEN 3 THEN 6 ELSE 3 END END,
  o.tp, o.brnd,
  -- completeness: each part followed by a line feed, in alphabetical order
  coalesce((SELECT group_concat(nm || char(10), '') FROM (
      SELECT cm.CmplNm AS nm
      FROM (SELECT cmpl, row_number() OVER (ORDER BY rowid) - 1 AS j FROM _cg WHERE tp = o.tp) x
      JOIN Cmpl cm ON cm.CmplID = x.cmpl
      WHERE ((o.x >> (x.j + 4)) & 1) = 1
      ORDER BY cm.CmplNm)), ''),
  o.mstr,
  (SELECT dt FROM _hst WHERE n = o.n ORDER BY step DESC LIMIT 1),
  (SELECT usr FROM _hst WHERE n = o.n ORDER BY step DESC LIMIT 1)
FROM _o o
CROSS JOIN _base bs
JOIN Clnt c ON c.ClntID = o.clnt
JOIN Brnd br ON br.BrndID = o.brnd
ORDER BY o.n;

INSERT INTO DvcStsHst (Dvc, Dt, Sts, _Usr, _Dt)
SELECT n, dt, sts, usr, dt FROM _hst ORDER BY n, step;

-- Works: diagnostics for repairs that stopped at approval, parts or "no repair";
-- one or two repair works that fit the device type, at the usual price, for the repaired ones.
CREATE TEMP TABLE _wf (WrkID INTEGER, tps TEXT);
INSERT INTO _wf (WrkID, tps) VALUES
  (112, ',1,8,'), (113, ',1,8,'), (114, ',1,8,'), (115, ',1,8,'),
  (121, ',1,'), (122, ',1,'), (123, ',1,'), (124, ',1,8,'), (125, ',1,8,'), (126, ',7,8,'),
  (212, ',2,3,'), (213, ',2,3,'), (221, ',2,3,'), (222, ',2,3,'), (223, ',2,3,'),
  (224, ',2,'), (225, ',2,'),
  (312, ',4,9,10,'), (321, ',4,7,'), (322, ',4,7,10,'), (323, ',10,'), (324, ',9,'), (325, ',4,7,10,'),
  (412, ',5,6,'), (413, ',5,6,'), (414, ',5,6,'), (421, ',5,6,'), (422, ',5,6,'), (423, ',5,6,'),
  (512, ',11,'), (513, ',11,12,'), (521, ',11,'), (522, ',11,'), (523, ',11,'),
  (524, ',12,'), (525, ',12,');

CREATE TEMP TABLE _wc AS
SELECT o.n, w.WrkID, w.WrkPrc,
  row_number() OVER (PARTITION BY o.n ORDER BY w.WrkID) - 1 AS k,
  count(*) OVER (PARTITION BY o.n) AS cnt
FROM _o o
JOIN _wf f ON instr(f.tps, ',' || o.tp || ',') > 0
JOIN Wrk w ON w.WrkID = f.WrkID
WHERE o.f IN (4, 5, 6);

INSERT INTO DvcWrk (Dvc, Wrk, Prc, Qnt, _Usr, _Dt)
SELECT o.n, w.WrkID, w.WrkPrc, 1, h.usr, h.dt
FROM _o o
JOIN _hst h ON h.n = o.n AND h.step = 2
JOIN Wrk w ON w.WrkID = o.grp * 100 + 11
WHERE o.f IN (2, 3, 7)
UNION ALL
SELECT o.n, w.WrkID, w.WrkPrc, 1, h.usr, h.dt
FROM _o o
JOIN _hst h ON h.n = o.n AND h.sts = 4
JOIN _wc w ON w.n = o.n
  AND (w.k = (o.a >> 4) % w.cnt
       OR ((o.c >> 5) % 2 = 0 AND w.k = ((o.a >> 4) % w.cnt + 1 + (o.e >> 6) % (w.cnt - 1)) % w.cnt))
ORDER BY 1;

-- Warehouse: a first receipt that stocks every material, then a receipt every month
-- with about a quarter of the materials at slightly changing purchase prices.
INSERT INTO TMCDoc (TMCDocID, Dvc, MvTp, Dt, N, Nts, _Dt, _Usr)
WITH RECURSIVE r(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM r WHERE k < 18)
SELECT k + 1, NULL, 1,
  datetime(b.t0, '-' || (550 - 30 * k) || ' days'),
  'ПН-' || printf('%03d', k + 1),
  CASE k % 3 WHEN 0 THEN 'ООО «ТехноДеталь»' WHEN 1 THEN 'ООО «Сервис-Комплект»' ELSE 'ИП Соколов А. В.' END,
  datetime(b.t0, '-' || (550 - 30 * k) || ' days', '+11 hours', '+' || (k * 7 % 50) || ' minutes'),
  'Смирнова'
FROM r CROSS JOIN _base b;

INSERT INTO TMCMv (TMC, Qnt, PrcIn, PrcOut, TMCDoc, _Dt, _Usr)
SELECT m.id,
  CASE WHEN d.TMCDocID = 1 THEN 10 + m.id % 11 ELSE 5 + (m.id * d.TMCDocID) % 11 END,
  round(m.pin * (95 + (m.id + 3 * d.TMCDocID) % 11) / 100.0),
  m.pout, d.TMCDocID, d._Dt, d._Usr
FROM TMCDoc d JOIN _m m
  ON d.TMCDocID = 1 OR (m.id + d.TMCDocID) % 4 = 0
WHERE d.MvTp = 1
ORDER BY d.TMCDocID, m.id;

-- Parts that fit each repaired device (type, and brand where the part has one), numbered
-- from 0, and the consumables, which fit anything.
CREATE TEMP TABLE _mc AS
SELECT o.n, m.id, m.pin, m.pout,
  row_number() OVER (PARTITION BY o.n ORDER BY m.id) - 1 AS k,
  count(*) OVER (PARTITION BY o.n) AS cnt
FROM _o o
JOIN _m m ON instr(m.tps, ',' || o.tp || ',') > 0 AND (m.brnd IS NULL OR m.brnd = o.brnd)
WHERE o.f IN (4, 5, 6);

CREATE TEMP TABLE _cs AS
SELECT id, pin, pout,
  row_number() OVER (ORDER BY id) - 1 AS k,
  count(*) OVER () AS cnt
FROM _m WHERE tps IS NULL;

-- Write-offs: about half of the repaired devices took parts, written off on the day
-- the repair began, in the document numbered after the repair.
INSERT INTO TMCDoc (Dvc, MvTp, Dt, N, Nts, _Dt, _Usr)
SELECT o.n, 0, date(h.dt) || ' 00:00:00', 'P-' || o.n, NULL, h.dt, h.usr
FROM _o o JOIN _hst h ON h.n = o.n AND h.sts = 4
WHERE (o.b >> 13) % 100 < 55 AND o.n IN (SELECT n FROM _mc)
ORDER BY o.n;

-- A part, sometimes a second one, now and then a consumable.
INSERT INTO TMCMv (TMC, Qnt, PrcIn, PrcOut, TMCDoc, _Dt, _Usr)
SELECT m.id, 1, m.pin, m.pout, d.TMCDocID, d._Dt, d._Usr
FROM TMCDoc d
JOIN _o o ON o.n = d.Dvc
JOIN _mc m ON m.n = o.n
  AND (m.k = (o.c >> 3) % m.cnt
       OR ((o.a >> 11) % 2 = 0 AND m.k = ((o.c >> 3) % m.cnt + 1 + (o.b >> 15) % (m.cnt - 1)) % m.cnt))
WHERE d.MvTp = 0
UNION ALL
SELECT c.id, 1, c.pin, c.pout, d.TMCDocID, d._Dt, d._Usr
FROM TMCDoc d
JOIN _o o ON o.n = d.Dvc
JOIN _cs c ON c.k = (o.e >> 14) % c.cnt
WHERE d.MvTp = 0 AND (o.e >> 12) % 4 = 0
ORDER BY 5, 1;

-- Write-offs without a repair: parts found broken on delivery, and the return of the
-- five slowest-selling materials to their supplier. One cable the latest repaired order
-- took was counted into the return as well: its stock is one short.
CREATE TEMP TABLE _st AS
SELECT m.id, m.pin, m.pout,
  ifnull((SELECT sum(CASE d.MvTp WHEN 1 THEN v.Qnt ELSE -v.Qnt END)
          FROM TMCMv v JOIN TMCDoc d ON d.TMCDocID = v.TMCDoc WHERE v.TMC = m.id), 0) AS s
FROM _m m;
CREATE TEMP TABLE _sr AS
SELECT id, pin, pout, s, row_number() OVER (ORDER BY s, id) - 1 AS k FROM _st;

INSERT INTO TMCDoc (Dvc, MvTp, Dt, N, Nts, _Dt, _Usr)
SELECT NULL, 0, datetime(b.t0, '-200 days'), 'СП-001', 'Брак при приёмке: трещины корпуса, поставщик замену не дал',
  datetime(b.t0, '-200 days', '+15 hours', '+20 minutes'), 'Смирнова'
FROM _base b;
INSERT INTO TMCMv (TMC, Qnt, PrcIn, PrcOut, TMCDoc, _Dt, _Usr)
SELECT r.id, CASE r.k WHEN 12 THEN 2 ELSE 1 END, r.pin, r.pout, d.TMCDocID, d._Dt, d._Usr
FROM _sr r JOIN TMCDoc d ON d.N = 'СП-001'
WHERE r.k IN (12, 20)
ORDER BY r.id;

INSERT INTO TMCDoc (Dvc, MvTp, Dt, N, Nts, _Dt, _Usr)
SELECT NULL, 0, datetime(b.t0, '-3 days'), 'ВП-001', 'Возврат поставщику: ООО «ТехноДеталь», по договору',
  datetime(b.t0, '-3 days', '+18 hours', '+5 minutes'), 'Смирнова'
FROM _base b;
INSERT INTO TMCMv (TMC, Qnt, PrcIn, PrcOut, TMCDoc, _Dt, _Usr)
SELECT r.id, r.s, r.pin, r.pout, d.TMCDocID, d._Dt, d._Usr
FROM _sr r JOIN TMCDoc d ON d.N = 'ВП-001'
WHERE r.k < 5
ORDER BY r.id;

INSERT INTO TMCMv (TMC, Qnt, PrcIn, PrcOut, TMCDoc, _Dt, _Usr)
SELECT r.id, 1, r.pin, r.pout, d.TMCDocID, d._Dt, d._Usr
FROM _sr r
JOIN TMCDoc d ON d.TMCDocID = (SELECT TMCDocID FROM TMCDoc WHERE MvTp = 0 AND Dvc IS NOT NULL
                               ORDER BY Dt DESC, TMCDocID DESC LIMIT 1)
WHERE r.k = 0;

DROP TABLE _st;
DROP TABLE _sr;

DROP TABLE _dmg;
DROP TABLE _m;
DROP TABLE _dv;
DROP TABLE _cg;
DROP TABLE _paths;
DROP TABLE _base;
DROP TABLE _o;
DROP TABLE _hst;
DROP TABLE _dc;
DROP TABLE _wf;
DROP TABLE _wc;
DROP TABLE _mc;
DROP TABLE _cs;

COMMIT;
