UPDATE Parametres set 
 `ValeurType` = :ValeurType, 
 `ValeurEntier` = :Valeur 
 WHERE `Agence` = :Agence 
 AND `Utilisateur` = :Utilisateur 
 AND `Section` = :Section 
 AND `Cle` = :Cle 