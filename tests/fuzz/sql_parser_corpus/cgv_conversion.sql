UPDATE Parametres SET 
 `ValeurType` = :ValeurType, 
 `ValeurMemo` = `ValeurChaine`, 
 `ValeurChaine` = NULL
 WHERE `Cle` = :Cle 
 AND `ValeurType` = :TypeString